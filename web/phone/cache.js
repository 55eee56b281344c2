// Reads kept for a while: one entry per read command, dropped when the arguments change (compared
// as JSON text), sent again once older than the command's reuse time or marked stale. No DOM here.
import { LOST, NOT_CONNECTED } from './connection.js';

export const REUSE_MS = Object.freeze({
  turns: 8000,
  turn_diff: 8000,
  places: 60000,
  templates: 60000,
  repos: 10000,
  repo: 5000,
  diff: 5000,
  jobs: 10000,
  job_runs: 10000,
  docs: 30000,
  doc: 15000,
  doc_search: 60000,
  activity: 10000,
  roadmaps: 30000,
  usage: 30000,
  search: 60000,
});
const DEFAULT_REUSE_MS = 15000;

// A read that failed for want of a connection says nothing about what it reads: it is sent again as
// soon as a page asks while the connection is back, whatever its reuse time.
const CONNECTION_ERRORS = new Set([LOST, NOT_CONNECTED]);

export class ReadCache {
  // call(cmd, args) -> promise; isOn() -> whether the connection is on; changed() after an answer.
  constructor({ call, isOn, changed, now = () => Date.now() }) {
    this.send = call;
    this.isOn = isOn;
    this.changed = changed;
    this.now = now;
    this.entries = new Map();
  }

  // What the page shows now: {data, error}; data undefined while nothing was read.
  read(cmd, args = {}) {
    const key = JSON.stringify(args);
    let entry = this.entries.get(cmd);
    if (!entry || entry.key !== key) {
      entry = { key, data: undefined, error: '', at: 0, read: false, busy: false, stale: false, lost: false };
      this.entries.set(cmd, entry);
    }
    const reuse = REUSE_MS[cmd] ?? DEFAULT_REUSE_MS;
    const old = !entry.read || entry.stale || entry.lost || this.now() - entry.at >= reuse;
    if (!entry.busy && old && this.isOn()) this.fetch(cmd, args, entry);
    return { data: entry.data, error: entry.error };
  }

  fetch(cmd, args, entry) {
    entry.busy = true;
    entry.stale = false;
    // The lost connection is back: its line would tell of a failure that is over.
    if (entry.lost) Object.assign(entry, { lost: false, error: '' });
    const waiting = entry.waiting ?? [];
    entry.waiting = [];
    const finish = (apply) => {
      entry.busy = false;
      for (const resolve of waiting) resolve();
      if (this.entries.get(cmd) !== entry) return;
      entry.at = this.now();
      entry.read = true;
      apply();
      this.changed();
    };
    this.send(cmd, args).then(
      (data) => finish(() => Object.assign(entry, { data, error: '' })),
      (error) =>
        finish(() => {
          entry.error = error?.message || String(error);
          entry.lost = CONNECTION_ERRORS.has(entry.error);
        }),
    );
  }

  // Settles once a read sent after this call has answered: one that is already on its way may
  // tell of the time before. The entry is marked stale, so the next read() sends one.
  nextAnswer(cmd) {
    const entry = this.entries.get(cmd);
    if (!entry) return Promise.resolve();
    entry.stale = true;
    return new Promise((resolve) => (entry.waiting ??= []).push(resolve));
  }

  markStale(...cmds) {
    for (const cmd of cmds) {
      const entry = this.entries.get(cmd);
      if (entry) entry.stale = true;
    }
  }
}
