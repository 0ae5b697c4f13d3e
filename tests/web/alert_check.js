// Watches both pages in headless chromium while a running pendulum-web's link-lost alert comes and goes:
// first neither page shows it, then the operator's page warns "Link lost" and the visitors' screen
// says the measurement is paused, then both clear. Each step is a line the test waits for before it
// moves the run on. Environment: WEB_URL, CHROMIUM.
'use strict';
const { check, run } = require('./chromium');

const url = process.env.WEB_URL;
const shown = (page, id) => page.$eval(`#${id}`, (e) => (e.hidden ? null : e.textContent));

// What the two pages say of the alert: [operator's warning, visitors' line], null where hidden.
async function said(operator, kiosk) {
  return [await shown(operator, 'stale-warning'), await shown(kiosk, 'resting')];
}
async function waitFor(operator, kiosk, test, ms) {
  const start = Date.now();
  for (;;) {
    const s = await said(operator, kiosk);
    if (test(s)) return s;
    if (Date.now() - start > ms) return null;
    await new Promise((r) => setTimeout(r, 100));
  }
}

run(async (browser) => {
  const errors = [];
  const open = async (path, width, height) => {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.setViewport({ width, height });
    await page.goto(url + path, { waitUntil: 'load' });
    return page;
  };
  const operator = await open('/', 1200, 900);
  const kiosk = await open('/kiosk', 960, 540);
  const paused = await kiosk.evaluate(() => Texts.paused);
  const none = (s) => s[0] === null && s[1] === null;
  check(await waitFor(operator, kiosk, none, 10000) !== null, 'neither page shows an alert while records come');
  const raised = await waitFor(operator, kiosk,
    (s) => s[0] !== null && s[0].startsWith('Link lost') && s[1] === paused, 60000);
  check(raised !== null, 'both pages show the alert', JSON.stringify(await said(operator, kiosk)));
  check(await waitFor(operator, kiosk, none, 90000) !== null, 'both pages clear when records come again',
    JSON.stringify(await said(operator, kiosk)));
  check(errors.length === 0, 'no page error', errors.join(' | '));
});
