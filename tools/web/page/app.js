// The operator's page: numbers, lamps, alerts, the dial, the charts and the event log, kept live.
'use strict';
const $ = (id) => document.getElementById(id);
const fix = (v, d) => (v == null ? '–' : Number(v).toFixed(d));
let trail = [];
let spanHours = 0;
const charts = {};

function rateText(v, e) {
  return v == null ? '–' : `${fix(v, 3)}${e == null ? '' : ` ± ${fix(e, 3)}`} °/h`;
}

function minutesText(s) {
  return s < 120 ? `${Math.round(s)} s` : s < 7200 ? `${Math.round(s / 60)} min` : `${(s / 3600).toFixed(1)} h`;
}

function theoryAngle(s) {
  // The theory's plane now, started from the trail's first angle.
  const r = s.rate_deg_per_h;
  if (r.theory == null || !trail.length || s.last_record == null) return null;
  return trail.t0angle + r.theory * ((stampSeconds(s.last_record) - trail.t0) / 3600);
}

function showState(s) {
  $('angle').textContent = s.angle_deg == null ? '–' : `${fix(s.angle_deg, 0)}°`;
  $('turn').textContent = s.turn_deg == null ? '–' : `${fix(s.turn_deg, 1)}°`;
  const r = s.rate_deg_per_h;
  $('rate').textContent = rateText(r.measured, r.error);
  $('airy').textContent = rateText(r.airy);
  $('corrected').textContent = rateText(r.corrected, r.corrected_error);
  $('theory').textContent = r.theory == null ? 'give --latitude' : `${fix(r.theory, 3)} °/h at ${fix(s.latitude_deg.given, 2)}°`;
  const lat = s.latitude_deg;
  $('latitude').textContent = lat.implied == null ? '–' : `${fix(lat.implied, 2)} ± ${fix(lat.error, 2)}°`;
  $('amplitude').textContent = s.amplitude_mm == null ? '–' : `${fix(s.amplitude_mm, 1)} mm`;
  $('minor').textContent = s.minor_mm == null ? '–' : `${fix(s.minor_mm, 1)} mm`;
  $('temperature').textContent = s.temperature_c == null ? '–' : `${fix(s.temperature_c, 1)} °C`;
  $('humidity').textContent = s.humidity_pct == null ? '–' : `${fix(s.humidity_pct, 0)} %`;
  $('pressure').textContent = s.pressure_hpa == null ? '–' : `${fix(s.pressure_hpa, 1)} hPa`;
  $('records').textContent = `${s.records}${s.first_record ? ` since ${wallClock(s.first_record)}` : ''}`;
  $('last').textContent = s.last_record ? wallClock(s.last_record) : '–';
  $('age').textContent = s.age_s == null ? 'no records' : `last record ${minutesText(s.age_s)} ago`;
  $('folder-problem').hidden = !s.folder_problem;
  $('folder-problem').textContent = s.folder_problem ? `The logs cannot be read: ${s.folder_problem}` : '';
  $('waiting').hidden = !s.waiting;
  $('waiting').textContent = s.waiting ? `Rates: ${s.waiting}` : '';
  const warn = $('stale-warning');
  const since = s.link_since ? ` since ${s.link_since.slice(11, 19)}` : '';
  warn.hidden = s.link === 'talking';
  warn.textContent = s.link === 'lost' ? `Link lost: no reports from the controller${since}`
    : s.link === 'off' ? `Not talking: Talk is off${since}`
    : s.no_data ? `No data for ${s.age_s < 120 ? `${Math.round(s.age_s)} seconds` : `${Math.floor(s.age_s / 60)} minutes`}` : '';
  const alerts = $('alerts');
  alerts.replaceChildren(...s.alerts.filter((a) => a.kind !== 'no_data').map((a) => {
    const li = document.createElement('li');
    li.className = a.severity;
    li.textContent = `${a.text} (since ${wallClock(a.since)})`;
    return li;
  }));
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
  drawDial($('dial'), { angle: s.angle_deg, trail, theory: theoryAngle(s), stale: s.no_data });
}

function chart(id, title, series, data) {
  const el = $(id);
  const width = Math.max(280, el.clientWidth || 600);
  if (charts[id]) {
    charts[id].setData(data);
    charts[id].setSize({ width, height: 220 });
    return;
  }
  charts[id] = new uPlot({
    title, width, height: 220,
    tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
    series: [{}, ...series],
    axes: [{}, { size: 60 }],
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
  chart('chart-angle', 'Turned angle (°)', [{ label: 'angle', stroke: '#c00' }, { label: 'fit', stroke: '#333', dash: [6, 4] }], [a.t, a.v, a.fit || []]);
  const w = d.rates;
  chart('chart-rates', `Rate over ${6} h windows (°/h)`, [{ label: 'measured', stroke: '#38a' }, { label: 'corrected', stroke: '#c00' }, { label: 'Airy', stroke: '#c70' }], [w.t, w.measured, w.corrected, w.airy]);
  chart('chart-amplitude', 'Amplitude (mm)', [{ label: 'amplitude', stroke: '#2a2' }], [d.amplitude.t, d.amplitude.v]);
  chart('chart-temperature', 'Temperature (°C)', [{ label: 'temperature', stroke: '#a26' }], [d.temperature.t, d.temperature.v]);
  // The dial's trail: the last three hours, a few dozen lines.
  const last = a.t.length ? a.t[a.t.length - 1] : 0;
  const recent = a.t.map((t, i) => [t, a.v[i]]).filter(([t]) => t >= last - 3 * 3600);
  const step = Math.max(1, Math.floor(recent.length / 40));
  trail = recent.filter((_, i) => i % step === 0).map(([, v]) => v);
  trail.t0 = recent.length ? recent[0][0] : 0;
  trail.t0angle = recent.length ? recent[0][1] : 0;
  showState(s);
}

// The last 50 lines besides the console's Heap blocks, which are folded away unless asked for.
function addEvent(e, top) {
  const ol = $('events');
  const li = document.createElement('li');
  li.textContent = e.text;
  li.title = e.file;
  if (e.kind === 'heap') li.className = 'heap';
  if (top) ol.prepend(li); else ol.append(li);
  while (ol.querySelectorAll('li:not(.heap)').length > 50) ol.lastChild.remove();
}
$('show-heap').addEventListener('change', (ev) => $('events').classList.toggle('show-heap', ev.target.checked));

document.querySelectorAll('.spans button').forEach((b) => b.addEventListener('click', () => {
  document.querySelectorAll('.spans button').forEach((x) => x.classList.toggle('on', x === b));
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
Live.onEvent.push((e) => addEvent(e, true));
function loadEvents() {
  fetch(`${Api}/eventlog`).then((r) => r.json()).then((list) => {
    $('events').replaceChildren();
    list.reverse().forEach((e) => addEvent(e, false));
  }).catch(() => {});
}
Live.onReset.push(() => { loadEvents(); loadCharts(); });
loadEvents();
setInterval(loadCharts, 60000);
window.addEventListener('resize', () => { if (Live.state) showState(Live.state); });
Live.start();
