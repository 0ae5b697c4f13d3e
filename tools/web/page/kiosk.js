// The visitors' screen: the dial turning with each record and a few sentences from Texts.
'use strict';
const el = (id) => document.getElementById(id);
document.documentElement.lang = Texts.lang;
el('title').textContent = Texts.title;
el('why').textContent = Texts.why;

function show(s) {
  const resting = !s.last_record || s.alerts.length > 0;
  el('resting').hidden = !resting;
  el('resting').textContent = s.last_record ? Texts.resting : Texts.waiting;
  el('turned').textContent = s.turn_deg == null || !s.first_record ? '' : Texts.turned(Math.abs(s.turn_deg).toFixed(0), Texts.date(s.first_record));
  const r = s.rate_deg_per_h.corrected ?? s.rate_deg_per_h.measured;
  el('rate').textContent = r == null ? '' : Texts.rate(Math.abs(r).toFixed(1), Math.abs(r * 24).toFixed(0));
  drawDial(el('dial'), { angle: s.angle_deg, dark: true, stale: resting });
}

Live.onState.push(show);
window.addEventListener('resize', () => { if (Live.state) show(Live.state); });
Live.start();
