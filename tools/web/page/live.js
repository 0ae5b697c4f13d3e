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
  // The page's own link to its server: lost when a state request fails or the stream is down, with the
  // browser's time it was lost at; back when both answer again.
  server: { lost: false, since: null },
  onServer: [],
  fetchedAt: 0,
  streamOpen: false,
  fetchOk: true,
  serverChanged() {
    const lost = !this.fetchOk || !this.streamOpen;
    if (lost === this.server.lost) return;
    this.server = { lost, since: lost ? new Date() : null };
    this.onServer.forEach((f) => f(this.server));
  },
  // The newest record's age now: the server's figure, counted on by this browser's clock since it came,
  // so that it goes on while the server is away.
  ageNow() {
    const s = this.state;
    return !s || s.age_s == null ? null : s.age_s + (performance.now() - this.fetchedAt) / 1000;
  },
  async refresh() {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 3000);
    try {
      const r = await fetch(`${Api}/state`, { cache: 'no-store', signal: abort.signal });
      if (!r.ok) throw new Error(r.status);
      this.state = await r.json();
      this.fetchedAt = performance.now();
      this.fetchOk = true;
      this.onState.forEach((f) => f(this.state));
    } catch (e) {
      this.fetchOk = false; // the server is away; the stream's reconnect brings it back
    } finally {
      clearTimeout(timer);
      this.serverChanged();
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
    es.addEventListener('open', () => {
      this.streamOpen = true;
      this.refresh();
    });
    es.addEventListener('error', () => {
      this.streamOpen = false;
      this.serverChanged();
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

// The browser's clock as the page says it: "19:04:12".
function clockText(d) {
  return d.toLocaleTimeString('en-GB', { hour12: false });
}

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
