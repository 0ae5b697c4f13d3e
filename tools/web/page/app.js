// The operator's page: numbers, lamps, alerts, the dial, the charts and the event log, kept live.
'use strict';
const $ = (id) => document.getElementById(id);
const fix = (v, d) => (v == null ? '–' : Number(v).toFixed(d));
let trail = [];
let spanHours = 0;
const charts = {};
// The theory in force: the dial and the charts are drawn for it, and again when it changes.
const darkTheme = window.matchMedia('(prefers-color-scheme: dark)');
const chartInk = () => (darkTheme.matches ? '#ccc' : '#222');
const chartGrid = () => (darkTheme.matches ? '#444' : '#ddd');

// A rate to the decimals that give its error two significant digits, as the report rounds it.
function rateText(v, e, d) {
  const n = d == null ? 3 : d;
  return v == null ? '–' : `${fix(v, n)}${e == null ? '' : ` ± ${fix(e, n)}`} °/h`;
}

// How the measurement stands against the theory for the given latitude.
const TheoryChecks = {
  agrees: 'the measured rate agrees with it',
  uncertain: 'not yet measured well enough to compare',
  disagrees: 'the measured rate disagrees with it by more than three errors: check the latitude given, the length and the clock',
};

function minutesText(s) {
  return s < 120 ? `${Math.round(s)} s` : s < 7200 ? `${Math.round(s / 60)} min` : `${(s / 3600).toFixed(1)} h`;
}

function theoryAngle(s) {
  // The theory's plane now, from where the swing stood at the run's settled start.
  const r = s.rate_deg_per_h;
  if (r.theory == null || s.start_angle_deg == null || !s.turn_since || s.last_record == null) return null;
  return s.start_angle_deg + r.theory * ((stampSeconds(s.last_record) - stampSeconds(s.turn_since)) / 3600);
}

function showState(s) {
  $('angle').textContent = s.angle_deg == null ? '–' : `${fix(s.angle_deg, 0)}°`;
  $('turn').textContent = s.turn_deg == null ? (s.last_record ? 'settling' : '–')
    : `${fix(s.turn_deg, 1)}° since ${wallClock(s.turn_since)}`;
  const r = s.rate_deg_per_h;
  const d = r.decimals || {};
  $('rate').textContent = rateText(r.measured, r.error, d.measured);
  $('airy').textContent = rateText(r.airy, null, d.airy);
  $('corrected').textContent = rateText(r.corrected, r.corrected_error, d.corrected);
  $('theory').textContent = r.theory == null ? 'give --latitude' : `${fix(r.theory, 3)} °/h at ${s.latitude_deg.given}°`;
  const check = $('theory-check');
  check.hidden = !r.theory_check;
  check.textContent = r.theory_check ? TheoryChecks[r.theory_check] : '';
  check.className = r.theory_check === 'disagrees' ? 'check bad' : 'check';
  const lat = s.latitude_deg;
  $('latitude').textContent = lat.implied == null ? '–' : `${fix(lat.implied, lat.decimals)} ± ${fix(lat.error, lat.decimals)}°`;
  $('amplitude').textContent = s.amplitude_mm == null ? '–' : `${fix(s.amplitude_mm, 1)} mm`;
  $('minor').textContent = s.minor_mm == null ? '–' : `${fix(s.minor_mm, 1)} mm`;
  $('temperature').textContent = s.temperature_c == null ? '–' : `${fix(s.temperature_c, 1)} °C`;
  $('humidity').textContent = s.humidity_pct == null ? '–' : `${fix(s.humidity_pct, 0)} %`;
  $('pressure').textContent = s.pressure_hpa == null ? '–' : `${fix(s.pressure_hpa, 1)} hPa`;
  $('records').textContent = `${s.records}${s.first_record ? ` since ${wallClock(s.first_record)}` : ''}` +
    (s.time_zone ? ` (stamps read in ${s.time_zone})` : '');
  $('last').textContent = s.last_record ? wallClock(s.last_record) : '–';
  showAge();
  $('folder-problem').hidden = !s.folder_problem;
  $('folder-problem').textContent = s.folder_problem ? `The logs cannot be read: ${s.folder_problem}` : '';
  $('waiting').hidden = !s.waiting;
  $('waiting').textContent = s.waiting ? `Rates: ${s.waiting}` : '';
  const warn = $('stale-warning');
  const since = s.link_since ? ` since ${s.link_since.slice(11, 19)}` : '';
  warn.hidden = s.link === 'talking';
  warn.textContent = s.link === 'lost' ? `Link lost: no reports from the controller${since}`
    : s.link === 'off' && s.off_since_start ? `Not talking${since}: the console has not talked since it started`
    : s.link === 'off' ? `Not talking: Talk is off${since}`
    : s.no_data ? `No data for ${s.age_s < 120 ? `${Math.round(s.age_s)} seconds` : `${Math.floor(s.age_s / 60)} minutes`}` : '';
  showAlerts(s.alerts);
  const lamps = $('lamps');
  // As on the console, with the state in words beside the colour; unknown while no reports come.
  const unknown = s.no_data || s.status == null || s.link === 'lost' || s.link === 'off';
  lamps.replaceChildren(...s.status_bits.map((b) => {
    const li = document.createElement('li');
    const lit = !unknown && (s.status & b.mask) !== 0;
    li.className = unknown ? 'unknown' : lit ? (b.abnormal ? 'on bad' : 'on') : 'off';
    li.title = b.meaning;
    const state = document.createElement('span');
    state.className = 'state';
    state.textContent = unknown ? 'unknown' : lit ? (b.abnormal ? 'on, abnormal' : 'on') : 'off';
    li.append(`${b.name} `, state);
    return li;
  }));
  drawDial($('dial'), { angle: s.angle_deg, start: s.start_angle_deg, trail, theory: theoryAngle(s), stale: s.no_data || s.link !== 'talking', dark: darkTheme.matches });
  showDays(s);
}

// The alerts as a live region: rebuilt only when they change, so that a screen reader says each once,
// with its severity in words. The banner above says the link's state and no data, not the list.
const SeverityWords = { critical: 'Critical', warning: 'Warning', info: 'Note' };
let alertsShown = '';
function showAlerts(list) {
  const shown = list.filter((a) => a.kind !== 'no_data' && a.kind !== 'link_lost');
  const key = JSON.stringify(shown.map((a) => [a.kind, a.text, a.since]));
  if (key === alertsShown) return;
  alertsShown = key;
  $('alerts').replaceChildren(...shown.map((a) => {
    const li = document.createElement('li');
    li.className = a.severity;
    li.textContent = `${SeverityWords[a.severity] || a.severity}: ${a.text} (since ${wallClock(a.since)})`;
    return li;
  }));
}

// A chart with nothing to draw says why instead.
function chart(id, title, series, data, why) {
  const el = $(id);
  const empty = !data[0].length;
  let note = el.previousElementSibling;
  if (!note || !note.classList.contains('empty')) {
    note = document.createElement('p');
    note.className = 'empty';
    el.before(note);
  }
  note.hidden = !empty;
  note.textContent = empty ? `${title}: ${why}` : '';
  el.hidden = empty;
  if (empty) return;
  const width = Math.max(280, el.clientWidth || 600);
  if (charts[id]) {
    charts[id].setData(data);
    charts[id].setSize({ width, height: 220 });
    return;
  }
  const axis = { stroke: chartInk(), grid: { stroke: chartGrid() }, ticks: { stroke: chartGrid() } };
  charts[id] = new uPlot({
    title, width, height: 220,
    tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
    series: [{}, ...series],
    // 24-hour ISO times on the time axis, as the rest of the page writes them.
    axes: [{ ...axis, values: [[3600 * 24 * 365, '{YYYY}', null, null, null, null, null, null, 1],
      [3600 * 24 * 28, '{YYYY}-{MM}', null, null, null, null, null, null, 1],
      [3600 * 24, '{MM}-{DD}', '\n{YYYY}', null, null, null, null, null, 1],
      [3600, '{HH}:{mm}', '\n{YYYY}-{MM}-{DD}', null, '\n{MM}-{DD}', null, null, null, 1],
      [60, '{HH}:{mm}', '\n{YYYY}-{MM}-{DD}', null, '\n{MM}-{DD}', null, null, null, 1],
      [1, '{HH}:{mm}:{ss}', '\n{YYYY}-{MM}-{DD} {HH}:{mm}', null, '\n{MM}-{DD} {HH}:{mm}', null, '\n{HH}:{mm}', null, 1]] },
    { ...axis, size: 60 }],
  }, data, el);
}

async function loadCharts() {
  const s = Live.state;
  if (!s || !s.last_record) return;
  const to = s.last_record;
  const from = spanHours ? isoOf(stampSeconds(to) - spanHours * 3600) : (s.first_record || to);
  const points = Math.min(4000, Math.max(200, Math.round(window.innerWidth * 2)));
  const q = new URLSearchParams({ from, to, points });
  // The records of the span the charts show, for a spreadsheet.
  $('csv').href = `${Api}/series.csv?${new URLSearchParams({ from, to })}`;
  const r = await fetch(`${Api}/series?${q}`, { cache: 'no-store' });
  if (!r.ok) return;
  const d = await r.json();
  const a = d.angle;
  const none = s.waiting ? `no rates yet: ${s.waiting}` : 'no records in this span';
  chart('chart-angle', 'Turned angle (°)', [{ label: 'angle', stroke: '#c00' }, { label: 'fit', stroke: darkTheme.matches ? '#bbb' : '#333', dash: [6, 4] }], [a.t, a.v, a.fit || []], none);
  const w = d.rates, hours = s.window_h;
  chart('chart-rates', `Rate over ${hours} h windows (°/h)`, [{ label: 'measured', stroke: '#38a' }, { label: 'corrected', stroke: '#c00' }, { label: 'Airy', stroke: '#c70' }], [w.t, w.measured, w.corrected, w.airy],
    s.waiting ? none : `the ${hours} h windows need ${hours / 2} h of records`);
  chart('chart-amplitude', 'Amplitude (mm)', [{ label: 'amplitude', stroke: '#2a2' }], [d.amplitude.t, d.amplitude.v], none);
  chart('chart-temperature', 'Temperature (°C)', [{ label: 'temperature', stroke: '#a26' }], [d.temperature.t, d.temperature.v], none);
  // The dial's trail: the last three hours, a few dozen lines.
  const last = a.t.length ? a.t[a.t.length - 1] : 0;
  const recent = a.t.map((t, i) => [t, a.v[i]]).filter(([t]) => t >= last - 3 * 3600);
  const step = Math.max(1, Math.floor(recent.length / 40));
  trail = recent.filter((_, i) => i % step === 0).map(([, v]) => v);
  showState(s);
}

// The last 50 lines besides the console's Heap blocks, which are folded away unless asked for; the
// operator's own actions stand out. A whole day shown stays as it is until the latest are asked for.
let dayShown = null;
// Heap lines are kept to a bound of their own, so that a page open for weeks does not grow.
const EventsKept = 50, HeapKept = 300;
function addEvent(e, top) {
  const ol = $('events');
  const li = document.createElement('li');
  li.textContent = e.text;
  li.title = e.file;
  li.className = e.kind === 'heap' ? 'heap' : e.operator ? 'operator' : '';
  if (top) ol.prepend(li); else ol.append(li);
  if (dayShown) return;
  const heap = ol.getElementsByClassName('heap'); // live: shrinks as lines go
  while (heap.length > HeapKept) heap[heap.length - 1].remove();
  while (ol.children.length - heap.length > EventsKept) ol.lastChild.remove();
}
$('show-heap').addEventListener('change', (ev) => $('events').classList.toggle('show-heap', ev.target.checked));

// A link to each day of the run, the console's dates from its first record to its last.
let daysShown = '';
function showDays(s) {
  if (!s.first_record || !s.last_record) return;
  const days = [];
  for (let t = Date.parse(s.first_record.slice(0, 10) + 'T00:00Z'), end = Date.parse(s.last_record.slice(0, 10) + 'T00:00Z');
    t <= end && days.length < 400; t += 86400000) days.push(new Date(t).toISOString().slice(0, 10));
  const key = days.join();
  if (key === daysShown) return;
  daysShown = key;
  $('days').replaceChildren(...days.slice(-31).reverse().map((day) => {
    const a = document.createElement('a');
    a.href = `${Api}/eventlog?date=${day}`;
    a.textContent = day;
    a.addEventListener('click', (ev) => { ev.preventDefault(); loadDay(day); });
    return a;
  }));
}
async function loadDay(day) {
  const r = await fetch(`${Api}/eventlog?date=${day}`, { cache: 'no-store' });
  if (!r.ok) return;
  dayShown = day;
  $('events').replaceChildren();
  (await r.json()).reverse().forEach((e) => addEvent(e, false));
  $('day-shown').hidden = false;
  $('day-shown-text').textContent = `The whole of ${day}, newest first.`;
}
$('latest').addEventListener('click', () => {
  dayShown = null;
  $('day-shown').hidden = true;
  loadEvents();
});

document.querySelectorAll('.spans button').forEach((b) => b.addEventListener('click', () => {
  document.querySelectorAll('.spans button').forEach((x) => {
    x.classList.toggle('on', x === b);
    x.setAttribute('aria-pressed', String(x === b));
  });
  spanHours = Number(b.dataset.span);
  loadCharts();
}));

let chartsLoaded = false;
Live.onState.push((s) => {
  showState(s);
  if (!chartsLoaded && s.last_record) {
    chartsLoaded = true;
    loadCharts();
  }
});
Live.onEvent.push((e) => { if (!dayShown) addEvent(e, true); });
function loadEvents() {
  fetch(`${Api}/eventlog`).then((r) => r.json()).then((list) => {
    if (dayShown) return; // a day asked for meanwhile stays
    $('events').replaceChildren();
    list.reverse().forEach((e) => addEvent(e, false));
  }).catch(() => {});
}
Live.onReset.push(() => { if (!dayShown) loadEvents(); loadCharts(); });
loadEvents();
setInterval(loadCharts, 60000);
window.addEventListener('resize', () => { if (Live.state) showState(Live.state); });
// A theme changed while the page is open: the charts are made again in its colours.
darkTheme.addEventListener('change', () => {
  Object.keys(charts).forEach((id) => { charts[id].destroy(); delete charts[id]; });
  if (Live.state) { showState(Live.state); loadCharts(); }
});
// Without its server the page says so at once, greys what it shows and counts the record's age on.
function showAge() {
  const age = Live.ageNow();
  $('age').textContent = age == null ? 'no records' : `last record ${minutesText(age)} ago`;
}
Live.onServer.push((server) => {
  document.body.classList.toggle('server-lost', server.lost);
  $('server-lost').hidden = !server.lost;
  $('server-lost').textContent = server.lost
    ? `This page lost its server at ${clockText(server.since)}: what it shows is from before` : '';
});
setInterval(showAge, 1000);
Live.start();
