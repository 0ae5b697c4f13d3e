// Drives headless chromium against a running pendulum-web: the operator's page shows the log's
// values without errors or foreign requests, a new record appears without reload, the stale warning
// comes when records stop, and the visitors' screen fits a wide and a narrow screen.
// Environment: WEB_URL, LOG_FILE (a data log to append to), RECORD_BODY, EVENT_DAY (the console's date
// of the fixture's event lines), CHROMIUM, SHOTS (optional).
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
  const r = state.rate_deg_per_h;
  check(await waitText(page, 'rate', (t) => t === `${r.measured.toFixed(r.decimals.measured)} ± ${r.error.toFixed(r.decimals.measured)} °/h`, 5000) >= 0,
    'the page shows the measured rate to its error\'s two digits', `${r.measured} ± ${r.error}`);
  check(r.theory_check !== null && await waitText(page, 'theory-check', (t) => t && t.length > 0, 2000) >= 0,
    'the page says how the measurement stands against the theory', r.theory_check);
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
  // A quarter of an hour of records: the angle, amplitude and temperature drawn, the window rates not yet.
  await new Promise((res) => setTimeout(res, 1500));
  check(await page.$$eval('.uplot', (l) => l.length) === 3, 'the charts with records are drawn');
  // The span buttons say which is pressed, to a screen reader as well.
  const pressed = () => page.$$eval('.spans button', (l) => l.map((b) => b.getAttribute('aria-pressed')).join());
  check(await pressed() === 'false,false,false,true', 'the whole run is the span pressed at first', await pressed());
  await page.click('.spans button[data-span="24"]');
  check(await pressed() === 'false,true,false,false', 'a span clicked is the one pressed', await pressed());
  await page.click('.spans button[data-span="0"]');
  await new Promise((res) => setTimeout(res, 500));
  check(await page.$eval('#chart-rates', (e) => e.previousElementSibling.textContent) ===
    `Rate over ${state.window_h} h windows (°/h): the ${state.window_h} h windows need ${state.window_h / 2} h of records`,
  'an empty chart says why');
  // The event log: the operator's lines shown, the Heap blocks folded away until asked for.
  const shownLines = () => page.$$eval('#events li', (l) => l.filter((x) => x.offsetParent !== null).map((x) => x.textContent));
  let lines = await shownLines();
  check(lines.some((t) => t.endsWith('bob touched by a visitor')) && lines.some((t) => t.endsWith('Talk On'))
    && !lines.some((t) => t.includes('Heap')), 'the event log shows the operator\'s lines without the Heap blocks', lines.join(' | '));
  await page.click('#show-heap');
  lines = await shownLines();
  check(lines.filter((t) => t.includes('Change found in Heap properties')).length > 10, 'the switch shows the Heap lines');
  await page.click('#show-heap');
  // A whole day: every line of it, the Heap blocks among them.
  // The day the fixture's event lines are stamped on, whatever the clock says now.
  const today = process.env.EVENT_DAY;
  await page.click(`#days a[href$="date=${today}"]`);
  check(await waitText(page, 'day-shown-text', (t) => t && t.includes(today), 3000) >= 0, 'a day\'s link shows the whole day');
  check((await page.$$eval('#events li', (l) => l.length)) === 62, 'the whole day has every fact of the day', await page.$$eval('#events li', (l) => l.length));
  await page.click('#latest');
  // The charts' span as a spreadsheet file.
  const csvHref = await page.$eval('#csv', (a) => a.href);
  const csv = await fetch(csvHref);
  check(csv.ok && new URL(csvHref).searchParams.has('from') && (await csv.text()).startsWith('time,angle_deg,'),
    'the page links the charts\' span as CSV', csvHref);

  // The fixture's records stopped a while ago: stale. A new one clears it and shows at once.
  check(await waitText(page, 'stale-warning', (t) => t && t.startsWith('No data for'), 8000) >= 0, 'the stale warning shows when records stop');
  // No data: the lamps cannot be known, and say so.
  const unknown = await page.$$eval('#lamps li', (l) => l.map((x) => [x.className, x.textContent]));
  check(unknown.every(([c, t]) => c === 'unknown' && t.endsWith(' unknown')), 'the lamps are greyed and "unknown" while no data comes', unknown.join(' | '));
  fs.appendFileSync(process.env.LOG_FILE, stamp(new Date()) + process.env.RECORD_BODY + '\n');
  const took = await waitText(page, 'angle', (t) => t === '-77°', 4000);
  check(took >= 0 && took <= 2000, 'a new record shows within 2 s without reload', `${took} ms`);
  // Its status word has the Missed bit: that lamp says so in words and is square, not round.
  const missed = await page.$$eval('#lamps li', (l) => l.filter((x) => x.textContent.startsWith('Missed '))
    .map((x) => [x.textContent, x.className, getComputedStyle(x, '::before').borderRadius]));
  check(missed.length && missed[0][0] === 'Missed on, abnormal' && missed[0][1] === 'on bad' && missed[0][2] === '0px',
    'an abnormal lamp says so beside its colour and is square', JSON.stringify(missed));
  // In the console's colours: a bit that is on red, off lime, every lamp as its bit in the status word.
  const colours = await page.$$eval('#lamps li', (l) => l.map((x) => [x.className, getComputedStyle(x, '::before').backgroundColor]));
  const live = await (await fetch(url + '/api/state')).json();
  const bits = live.status_bits.map((b) => (live.status & b.mask) !== 0);
  check(colours.every(([c, bg], i) => (bits[i] ? c.startsWith('on') && bg === 'rgb(238, 0, 0)' : c === 'off' && bg === 'rgb(51, 221, 51)')),
    'each lamp is red when its bit is on and lime when off, as on the console', JSON.stringify(colours));
  check(await waitText(page, 'stale-warning', (t) => t === null, 3000) >= 0, 'the stale warning goes with the new record');
  if (process.env.SHOTS) await page.screenshot({ path: path.join(process.env.SHOTS, 'web-operator.png'), fullPage: true });
  check(await waitText(page, 'stale-warning', (t) => t && t.startsWith('No data for'), 10000) >= 0, 'the stale warning comes back when records stop again');

  // A page left open for weeks: the console's Heap blocks and other lines keep coming, the page keeps
  // its last 50 lines and a bounded number of Heap lines.
  const eventFile = process.env.LOG_FILE.replace(/\.log$/, '.event');
  for (let burst = 0; burst < 6; burst++) {
    let text = '';
    for (let i = 0; i < 50; i++) {
      const t = stamp(new Date());
      text += `${t}: Change found in Heap properties:\n` + `${t}: MaxHeapSize  was:          0 diff: -1000000\n`.repeat(5) + `${t}: note ${burst}-${i}\n`;
    }
    fs.appendFileSync(eventFile, text);
    await new Promise((res) => setTimeout(res, 700));
  }
  await waitText(page, 'events', (t) => t && t.includes('note 5-49'), 5000);
  const counts = await page.$$eval('#events li', (l) => [l.length, l.filter((x) => !x.classList.contains('heap')).length]);
  check(counts[0] <= 350 && counts[1] === 50, 'the event log stays bounded, its Heap lines too', JSON.stringify(counts));
  // The operator's page on a phone and a wide screen: the lamps by name with their state in words and
  // an abnormal one square, the Heap lines folded, nothing wider than the screen.
  for (const [w, h] of [[390, 844], [1920, 1080]]) {
    const op = await browser.newPage();
    op.on('pageerror', (e) => errors.push(String(e)));
    await op.setViewport({ width: w, height: h });
    await op.goto(url + '/', { waitUntil: 'load' });
    await waitText(op, 'records', (t) => t && t !== '–', 5000);
    const marks = await op.$$eval('#lamps li', (l) => l.map((x) => [x.textContent]));
    check(marks.length === 13 && marks.every(([t]) => / (on|off|unknown|on, abnormal)$/.test(t)),
      `the lamps carry their names and their state in words at ${w}x${h}`, JSON.stringify(marks));
    const heap = await op.$$eval('#events li.heap', (l) => l.filter((x) => x.offsetParent !== null).length);
    check(heap === 0 && (await op.$$eval('#events li', (l) => l.length)) > 0, `the Heap lines are folded at ${w}x${h}`);
    check(await op.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `the operator's page needs no horizontal scrolling at ${w}x${h}`);
    await op.close();
  }

  // The visitors' screen: the theory's rate said as expected until the measured one is known well and
  // agrees; in the language asked for, else the browser's, else English; at a wide and a narrow screen.
  const now = await (await fetch(url + '/api/state')).json();
  const v = now.visitors;
  const rateOf = (t) => Math.abs(v.rate_deg_per_h).toLocaleString(t, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const kiosks = [
    { lang: 'en', query: '', turned: /^The floor has turned \d+° under this pendulum since (\d\d:\d\d this (morning|afternoon|evening)|yesterday at \d\d:\d\d)\.$/,
      rate: v.measured ? `That is ${rateOf('en-GB')}° an hour` : `Here it is expected to turn ${rateOf('en-GB')}° an hour` },
    { lang: 'de', query: '?lang=de', turned: /^Der Boden hat sich unter diesem Pendel seit (heute (Morgen|Nachmittag|Abend)|gestern), \d\d:\d\d Uhr, um \d+° gedreht\.$/,
      rate: v.measured ? `Das sind ${rateOf('de-DE')}° in der Stunde` : `Hier sind ${rateOf('de-DE')}° in der Stunde zu erwarten` },
    { lang: 'fr', query: '', browser: ['fr-CA', 'fr'], turned: /^Le sol a tourné de \d+° sous ce pendule depuis /, rate: v.measured ? 'Cela fait' : 'Ici, on attend' },
    { lang: 'en', query: '?lang=xx', browser: ['pt-BR'], turned: /^The floor has turned/, rate: v.measured ? 'That is' : 'Here it is expected' },
  ];
  check(v.measured === false && Math.abs(v.rate_deg_per_h - now.rate_deg_per_h.theory) < 1e-9,
    'a quarter of an hour\'s rate is not yet told to visitors: the theory\'s is', JSON.stringify(v));
  for (const [w, h] of [[1920, 1080], [390, 844]]) {
    for (const k of kiosks) {
      if (k.browser && w !== 1920) continue;
      const kiosk = await browser.newPage();
      kiosk.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      kiosk.on('pageerror', (e) => errors.push(String(e)));
      if (k.browser) await kiosk.evaluateOnNewDocument((l) => Object.defineProperty(navigator, 'languages', { get: () => l }), k.browser);
      await kiosk.setViewport({ width: w, height: h });
      await kiosk.goto(url + '/kiosk' + k.query, { waitUntil: 'load' });
      const what = `the visitors' screen in ${k.lang}${k.query ? ` (${k.query})` : k.browser ? ` (browser ${k.browser[0]})` : ''} at ${w}x${h}`;
      const turned = await waitText(kiosk, 'turned', (t) => t && k.turned.test(t), 5000);
      check(turned >= 0, `${what} says how far the floor turned, since when as a person says it`, await kiosk.$eval('#turned', (e) => e.textContent));
      const rate = await kiosk.$eval('#rate', (e) => e.textContent);
      check(rate.startsWith(k.rate), `${what} gives the rate as measured or as expected`, rate);
      check(await kiosk.evaluate(() => document.documentElement.lang) === k.lang, `${what} names its language`);
      // The records stopped: the numbers are said to be paused, never that the pendulum rests.
      check(await kiosk.$eval('#resting', (e) => !e.hidden && e.dataset.state === 'paused'), `${what} says the measurement is paused`);
      const fit = await kiosk.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth
        && document.documentElement.scrollHeight <= window.innerHeight + 1);
      check(fit, `${what} fits the screen`);
      if (process.env.SHOTS && !k.query && !k.browser) await kiosk.screenshot({ path: path.join(process.env.SHOTS, `web-kiosk-${w}x${h}.png`) });
      await kiosk.close();
    }
  }
  check(errors.length === 0, 'no console error', errors.join(' | '));
  check(foreign.length === 0, 'no request to another host', foreign.join(' '));
});
