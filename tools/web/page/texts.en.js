// The visitors' screen in English. Another language: a copy of this file with its texts changed, its
// code in place of "en", named in kiosk.html and in the page list of tools/web/CMakeLists.txt.
'use strict';
var KioskTexts = window.KioskTexts || {};
KioskTexts.en = {
  title: 'Foucault pendulum',
  turned: (deg, since) => `The floor has turned ${deg}° under this pendulum ${since}.`,
  measured: (rate, day) => `That is ${rate}° an hour, ${day}° a day. At the North Pole it would be 360° a day.`,
  expected: (rate, day) => `Here it is expected to turn ${rate}° an hour, ${day}° a day. At the North Pole it would be 360° a day.`,
  why: 'The pendulum keeps swinging in the same plane while the Earth, and this building with it, turns underneath.',
  start: 'The green dots on the ring mark where the swing began.',
  paused: 'The measurement is paused for now; the numbers are from its last record.',
  lost: 'This screen has lost its connection; the numbers are from before.',
  settling: 'The pendulum is settling: its turn is counted once the console’s averages have filled.',
  resting: 'The pendulum is resting.',
  waiting: 'Waiting for the pendulum…',
  // w: the start on the console's clock; today and yesterday by the console's date.
  since: (w) => (w.today ? `since ${w.time} this ${w.hour < 12 ? 'morning' : w.hour < 18 ? 'afternoon' : 'evening'}`
    : w.yesterday ? `since yesterday at ${w.time}`
    : `since ${w.date('en-GB')}`),
  number: (v, decimals) => v.toLocaleString('en-GB', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }),
};
