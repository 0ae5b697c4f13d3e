// The visitors' screen: the dial turning with each record and a few sentences in the visitor's
// language (?lang=de, else the browser's first one we have, else English). The rate is the measured
// one only once it is known well and agrees with the theory; until then the one expected here.
'use strict';
const el = (id) => document.getElementById(id);
const wanted = [new URLSearchParams(location.search).get('lang'), ...(navigator.languages || [navigator.language])]
  .filter(Boolean).map((l) => l.toLowerCase().split('-')[0]);
const Texts = KioskTexts[wanted.find((l) => KioskTexts[l]) || 'en'];
document.documentElement.lang = Object.keys(KioskTexts).find((k) => KioskTexts[k] === Texts);
el('title').textContent = Texts.title;
el('why').textContent = Texts.why;

// A time of the console's clock as words need it, against the console's date now.
function when(iso, nowIso) {
  const day = iso.slice(0, 10), today = nowIso.slice(0, 10);
  const yesterday = new Date(Date.parse(`${today}T00:00Z`) - 86400000).toISOString().slice(0, 10);
  const sameYear = day.slice(0, 4) === today.slice(0, 4);
  return {
    today: day === today,
    yesterday: day === yesterday,
    hour: Number(iso.slice(11, 13)),
    time: iso.slice(11, 16),
    date: (locale) => new Date(`${day}T12:00Z`).toLocaleDateString(locale,
      { day: 'numeric', month: 'long', year: sameYear ? undefined : 'numeric', timeZone: 'UTC' }),
  };
}

// What visitors should know of the numbers: none yet, paused (the console does not measure, or its
// board reports an error), or a pendulum that has all but stopped; nothing for what only the operator
// needs to see (a lower amplitude, missed passes).
function notice(s) {
  if (Live.server.lost) return ['lost', Texts.lost];
  if (!s.last_record) return ['waiting', Texts.waiting];
  if (s.link !== 'talking' || s.alerts.some((a) => a.severity === 'critical')) return ['paused', Texts.paused];
  if (s.amplitude_mm != null && s.amplitude_mm < 0.1 * s.set_point_mm) return ['resting', Texts.resting];
  return [null, ''];
}

function show(s) {
  const [state, text] = notice(s);
  const resting = state !== null;
  el('resting').hidden = !resting;
  el('resting').dataset.state = state || '';
  el('resting').textContent = text;
  // The turn counts from the run's settled start; until then the pendulum is settling.
  el('turned').textContent = s.turn_deg == null || !s.turn_since ? (s.last_record ? Texts.settling : '')
    : Texts.turned(Texts.number(Math.abs(s.turn_deg), 0), Texts.since(when(s.turn_since, s.now)));
  const v = s.visitors.rate_deg_per_h;
  const said = s.visitors.measured ? Texts.measured : Texts.expected;
  el('rate').textContent = v == null ? '' : said(Texts.number(Math.abs(v), 1), Texts.number(Math.abs(v * 24), 0));
  el('start').textContent = s.start_angle_deg == null ? '' : Texts.start;
  drawDial(el('dial'), { angle: s.angle_deg, start: s.start_angle_deg, dark: true, stale: resting });
}

Live.onState.push(show);
Live.onServer.push(() => { if (Live.state) show(Live.state); });
window.addEventListener('resize', () => { if (Live.state) show(Live.state); });
Live.start();
