// What the page tests share: headless chromium (Debian's own, CHROMIUM; no sandbox in containers), a
// check that prints ok or FAIL, and a run that ends with the count of failed checks as the exit status.
'use strict';
const puppeteer = require('puppeteer-core');

function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
  });
}

let failed = 0;
function check(ok, what, detail) {
  console.log(`${ok ? 'ok' : 'FAIL'} ${what}${ok || detail === undefined ? '' : `: ${detail}`}`);
  if (!ok) failed++;
}

// Runs body(browser) in a fresh browser, closes it, and exits 0 only when every check passed.
function run(body) {
  (async () => {
    const browser = await launch();
    try {
      await body(browser);
    } finally {
      await browser.close();
    }
    console.log(failed ? `${failed} checks failed` : 'all checks passed');
    process.exit(failed ? 1 : 0);
  })().catch((e) => {
    console.log(`FAIL ${e.stack || e}`);
    process.exit(1);
  });
}

module.exports = { check, run };
