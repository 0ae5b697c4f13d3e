// The visitors' screen in German; texts.en.js explains the file.
'use strict';
var KioskTexts = window.KioskTexts || {};
KioskTexts.de = {
  title: 'Foucaultsches Pendel',
  turned: (deg, since) => `Der Boden hat sich unter diesem Pendel ${since} um ${deg}° gedreht.`,
  measured: (rate, day) => `Das sind ${rate}° in der Stunde, ${day}° am Tag. Am Nordpol wären es 360° am Tag.`,
  expected: (rate, day) => `Hier sind ${rate}° in der Stunde zu erwarten, ${day}° am Tag. Am Nordpol wären es 360° am Tag.`,
  why: 'Das Pendel schwingt immer in derselben Ebene, während sich die Erde und mit ihr dieses Gebäude darunter dreht.',
  start: 'Die grünen Punkte am Ring zeigen, wo die Schwingung begann.',
  paused: 'Die Messung ist gerade unterbrochen; die Zahlen stammen vom letzten Messwert.',
  lost: 'Dieser Bildschirm hat seine Verbindung verloren; die Zahlen sind von vorher.',
  settling: 'Das Pendel schwingt sich ein: seine Drehung wird gezählt, sobald die Mittelwerte der Konsole gefüllt sind.',
  resting: 'Das Pendel ruht.',
  waiting: 'Warten auf das Pendel …',
  since: (w) => (w.today ? `seit heute ${w.hour < 12 ? 'Morgen' : w.hour < 18 ? 'Nachmittag' : 'Abend'}, ${w.time} Uhr,`
    : w.yesterday ? `seit gestern, ${w.time} Uhr,`
    : `seit dem ${w.date('de-DE')}`),
  number: (v, decimals) => v.toLocaleString('de-DE', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }),
};
