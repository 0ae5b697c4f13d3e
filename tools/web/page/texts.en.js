// Every text of the visitors' screen. Another language: a copy of this file with the texts changed.
'use strict';
const Texts = {
  lang: 'en',
  title: 'Foucault pendulum',
  turned: (deg, since) => `The floor has turned ${deg}° under this pendulum since ${since}.`,
  rate: (rate, day) => `That is ${rate}° an hour, ${day}° a day. At the North Pole it would be 360° a day.`,
  why: 'The pendulum keeps swinging in the same plane while the Earth, and this building with it, turns underneath.',
  resting: 'The pendulum is resting.',
  waiting: 'Waiting for the pendulum…',
  date: (iso) => new Date(iso.slice(0, 10) + 'T12:00Z').toLocaleDateString('en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' }),
};
