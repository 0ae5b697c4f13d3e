// Headless chromium for the page tests: Debian's own browser (CHROMIUM), no sandbox in containers.
'use strict';
const puppeteer = require('puppeteer-core');

function launch() {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
  });
}

module.exports = { launch };
