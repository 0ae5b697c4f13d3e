// The visitors' screen in French; texts.en.js explains the file.
'use strict';
var KioskTexts = window.KioskTexts || {};
KioskTexts.fr = {
  title: 'Pendule de Foucault',
  turned: (deg, since) => `Le sol a tourné de ${deg}° sous ce pendule ${since}.`,
  measured: (rate, day) => `Cela fait ${rate}° par heure, ${day}° par jour. Au pôle Nord, ce serait 360° par jour.`,
  expected: (rate, day) => `Ici, on attend ${rate}° par heure, ${day}° par jour. Au pôle Nord, ce serait 360° par jour.`,
  why: 'Le pendule oscille toujours dans le même plan, tandis que la Terre, et ce bâtiment avec elle, tourne en dessous.',
  start: 'Les points verts sur le cercle marquent où l’oscillation a commencé.',
  paused: 'La mesure est interrompue pour l’instant ; les chiffres datent de sa dernière valeur.',
  lost: 'Cet écran a perdu sa connexion ; les chiffres datent d’avant.',
  settling: 'Le pendule se stabilise : sa rotation est comptée dès que les moyennes de la console sont remplies.',
  resting: 'Le pendule est au repos.',
  waiting: 'En attente du pendule…',
  since: (w) => {
    const time = w.time.replace(':', ' h ');
    return w.today ? `depuis ${time} ${w.hour < 12 ? 'ce matin' : w.hour < 18 ? 'cet après-midi' : 'ce soir'}`
      : w.yesterday ? `depuis hier à ${time}`
      : `depuis le ${w.date('fr-FR')}`;
  },
  number: (v, decimals) => v.toLocaleString('fr-FR', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }),
};
