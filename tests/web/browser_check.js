// Drives headless chromium against a running pendulum-web: the operator's page shows the log's
// values without errors or foreign requests, a new record appears without reload, the stale warning
// comes when records stop, and the visitors' screen fits a wide and a narrow screen.
// Environment: WEB_URL, LOG_FILE (a data log to append to), RECORD_BODY, CHROMIUM, SHOTS (optional).
'use strict';
const fs = require('fs');
const path = require('path');
const { check, run } = require('./chromium');

const url = process.env.WEB_URL;
const origin = new URL(url).origin;
const pad = (n, w = 2) => String(n).padStart(w, '0');
function stamp(d) {
  return `${pad(d.getFullYear() % 100)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}_${pad(d.getHours())}:` +
    `${pad(d.getMinutes())}:${pad(d.getSeconds())}~${String(d.getMilliseconds()).padStart(3, ' ')}`;
}
async function waitText(page, id, test, ms) {
  const start = Date.now();
  for (;;) {
    const t = await page.$eval(`#${id}`, (e) => (e.hidden ? null : e.textContent));
    if (test(t)) return Date.now() - start;
    if (Date.now() - start > ms) return -1;
    await new Promise((r) => setTimeout(r, 50));
  }
}

run(async (browser) => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 1000 });
  const errors = [], foreign = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => { if (!r.url().endsWith('/api/events')) errors.push(`failed: ${r.url()}`); });
  page.on('request', (r) => {
    const u = r.url();
    if (!u.startsWith('data:') && new URL(u).origin !== origin) foreign.push(u);
  });
  await page.goto(url + '/', { waitUntil: 'load' });
  const state = await (await fetch(url + '/api/state')).json();
  check(await waitText(page, 'angle', (t) => t === `${state.angle_deg}°`, 5000) >= 0, 'the page shows the last angle', state.angle_deg);
  check(await waitText(page, 'records', (t) => t && t.startsWith(String(state.records)), 2000) >= 0, 'the page shows the record count');
  check(await waitText(page, 'rate', (t) => t && t.startsWith(state.rate_deg_per_h.measured.toFixed(3)), 5000) >= 0,
    'the page shows the measured rate', state.rate_deg_per_h.measured);
  check(await waitText(page, 'amplitude', (t) => t === `${state.amplitude_mm.toFixed(1)} mm`, 2000) >= 0, 'the page shows the amplitude');
  // The lamps by the console's names and order, each saying its state in words beside its colour.
  const lamps = await page.$$eval('#lamps li', (l) => l.map((x) => x.textContent));
  check(lamps.length === 13 && lamps[0].startsWith('Center ') && lamps[11].startsWith('Self Resync ')
    && lamps.every((t) => / (on|off|unknown|on, abnormal)$/.test(t)), 'the lamps carry the console\'s names and their state in words', lamps.join(' | '));
  const inked = await page.$eval('#dial', (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
    return n;
  });
  check(inked > 1000, 'the dial is drawn', inked);
  check(await page.$$eval('.uplot', (l) => l.length) >= 4 || (await new Promise((r) => setTimeout(r, 1500)), await page.$$eval('.uplot', (l) => l.length)) >= 4, 'the charts are drawn');
  // The charts' span as a spreadsheet file.
  const csvHref = await page.$eval('#csv', (a) => a.href);
  const csv = await fetch(csvHref);
  check(csv.ok && new URL(csvHref).searchParams.has('from') && (await csv.text()).startsWith('time,angle_deg,'),
    'the page links the charts\' span as CSV', csvHref);

  // The fixture's records stopped a while ago: stale. A new one clears it and shows at once.
  check(await waitText(page, 'stale-warning', (t) => t && t.startsWith('No data for'), 8000) >= 0, 'the stale warning shows when records stop');
  fs.appendFileSync(process.env.LOG_FILE, stamp(new Date()) + process.env.RECORD_BODY + '\n');
  const took = await waitText(page, 'angle', (t) => t === '-77°', 4000);
  check(took >= 0 && took <= 2000, 'a new record shows within 2 s without reload', `${took} ms`);
  check(await waitText(page, 'stale-warning', (t) => t === null, 3000) >= 0, 'the stale warning goes with the new record');
  if (process.env.SHOTS) await page.screenshot({ path: path.join(process.env.SHOTS, 'web-operator.png'), fullPage: true });
  check(await waitText(page, 'stale-warning', (t) => t && t.startsWith('No data for'), 10000) >= 0, 'the stale warning comes back when records stop again');

  for (const [w, h] of [[1920, 1080], [390, 844]]) {
    const kiosk = await browser.newPage();
    kiosk.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    kiosk.on('pageerror', (e) => errors.push(String(e)));
    await kiosk.setViewport({ width: w, height: h });
    await kiosk.goto(url + '/kiosk', { waitUntil: 'load' });
    const said = await waitText(kiosk, 'turned', (t) => t && t.includes('has turned'), 5000);
    check(said >= 0, `the visitors' screen says how far the floor turned at ${w}x${h}`);
    const fit = await kiosk.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
    check(fit, `the visitors' screen needs no horizontal scrolling at ${w}x${h}`);
    if (process.env.SHOTS) await kiosk.screenshot({ path: path.join(process.env.SHOTS, `web-kiosk-${w}x${h}.png`) });
    await kiosk.close();
  }
  check(errors.length === 0, 'no console error', errors.join(' | '));
  check(foreign.length === 0, 'no request to another host', foreign.join(' '));
});
