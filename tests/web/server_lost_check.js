// The page without its server: pendulum-web started here, both pages open, the server killed. Each
// page must say so within 3 s, grey what it shows and count the record's age on by the browser's
// clock; with the server started again on the same port both go back to live by themselves.
// Environment: WEB_BIN (pendulum-web), LOG_DIR, CHROMIUM.
'use strict';
const { spawn } = require('child_process');
const net = require('net');
const { check, run } = require('./chromium');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}
async function startWeb(port) {
  const child = spawn(process.env.WEB_BIN, ['--listen', `127.0.0.1:${port}`, process.env.LOG_DIR], { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/api/state`)).ok) return child;
    } catch (e) {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('pendulum-web did not answer');
}
async function waitFor(page, test, ms) {
  const start = Date.now();
  for (;;) {
    if (await page.evaluate(test)) return Date.now() - start;
    if (Date.now() - start > ms) return -1;
    await sleep(50);
  }
}

run(async (browser) => {
  const port = await freePort();
  let web = await startWeb(port);
  try {
    const operator = await browser.newPage();
    await operator.goto(`http://127.0.0.1:${port}/`, { waitUntil: 'load' });
    const kiosk = await browser.newPage();
    await kiosk.goto(`http://127.0.0.1:${port}/kiosk?lang=en`, { waitUntil: 'load' });
    const live = () => document.getElementById('angle') && document.getElementById('angle').textContent !== '–';
    check(await waitFor(operator, live, 5000) >= 0, 'the operator page shows the log');
    check(await waitFor(operator, () => document.getElementById('server-lost').hidden, 5000) >= 0,
      'no word of a lost server while it answers');

    web.kill('SIGKILL');
    const lost = () => !document.getElementById('server-lost').hidden && document.body.classList.contains('server-lost');
    const after = await waitFor(operator, lost, 3000);
    check(after >= 0, 'the operator page says within 3 s that it lost its server, and greys what it shows', after);
    const said = await operator.$eval('#server-lost', (e) => e.textContent);
    check(/^This page lost its server at \d\d:\d\d:\d\d/.test(said), 'it says at what time', said);
    const kioskAfter = await waitFor(kiosk,
      () => document.getElementById('resting').textContent.startsWith('This screen has lost its connection'), 3000);
    check(kioskAfter >= 0, 'the visitors\' screen says it within 3 s', kioskAfter);
    // The age goes on by the browser's clock: the fixture's records stopped, so it is in seconds.
    const age = async () => Number((await operator.$eval('#age', (e) => e.textContent)).match(/(\d+) s ago/)?.[1]);
    const first = await age();
    let second = first;
    for (let i = 0; i < 50 && !(second >= first + 2); i++) {
      await sleep(100);
      second = await age();
    }
    check(second >= first + 2, 'the last record\'s age counts on without the server', `${first} then ${second}`);

    web = await startWeb(port);
    const back = await waitFor(operator, () => document.getElementById('server-lost').hidden &&
      !document.body.classList.contains('server-lost'), 10000);
    check(back >= 0, 'the page is live again by itself once its server is back', back);
    check(await waitFor(kiosk, () => !document.getElementById('resting').textContent.startsWith('This screen'), 10000) >= 0,
      'so is the visitors\' screen');
  } finally {
    web.kill('SIGKILL');
  }
});
