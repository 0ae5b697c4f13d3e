// The live feed both pages share: the state from the API, then records and event lines as
// Server-Sent Events; a lost stream is opened again by itself and the server sends what it missed,
// or a reset when it missed too much.
'use strict';
const Api = '/api/v1';
const Live = {
  state: null,
  onState: [],
  onRecord: [],
  onEvent: [],
  onReset: [],
  async refresh() {
    try {
      const r = await fetch(`${Api}/state`, { cache: 'no-store' });
      if (!r.ok) return;
      this.state = await r.json();
      this.onState.forEach((f) => f(this.state));
    } catch (e) {
      // the server is away; the stream's reconnect brings it back
    }
  },
  connect() {
    const es = new EventSource(`${Api}/events`);
    es.addEventListener('record', (m) => {
      const rec = JSON.parse(m.data);
      if (this.state) Object.assign(this.state, rec, { last_record: rec.time });
      this.onRecord.forEach((f) => f(rec));
      this.refresh();
    });
    es.addEventListener('event', (m) => this.onEvent.forEach((f) => f(JSON.parse(m.data))));
    es.addEventListener('alerts', () => this.refresh());
    es.addEventListener('reset', () => {
      this.refresh();
      this.onReset.forEach((f) => f());
    });
    es.addEventListener('open', () => this.refresh());
    es.addEventListener('error', () => {
      if (es.readyState === EventSource.CLOSED) {
        es.close();
        setTimeout(() => this.connect(), 2000);
      }
    });
  },
  start() {
    this.refresh();
    this.connect();
    // The age of the last record and the no-data warning move on without records.
    setInterval(() => this.refresh(), 5000);
  },
};

// Times come as the console's wall clock with its UTC offset; the charts show the wall clock as it is.
function stampSeconds(iso) {
  return Date.parse(iso.slice(0, 19) + 'Z') / 1000;
}
function wallClock(iso) {
  return iso.slice(0, 19).replace('T', ' ');
}
function isoOf(seconds) {
  return new Date(seconds * 1000).toISOString().slice(0, 19);
}
