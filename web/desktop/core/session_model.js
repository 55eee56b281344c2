// The page's session list: one ordered map of `SessionRecord`s by id, the session in view,
// the per-session memory that is not saved, and the rules of selecting, seeing and exiting.
// DOM-free: the page core runs the consoles, the views and the commands around it.
import { applyHookEvent, id8 } from './hook_events.js';
import { isActiveListed, nextNeeding, sessionName, sortSessions } from './records.js';

const RECENT_ELSEWHERE_MS = 300000;

export class SessionModel {
  constructor() {
    this.records = new Map();
    this.activeId = null;
    this.memos = new Map();
    this.phonesLooking = new Set();
  }

  get(id) {
    return id == null ? undefined : this.records.get(id);
  }

  has(id) {
    return id != null && this.records.has(id);
  }

  list() {
    return [...this.records.values()];
  }

  active() {
    return this.get(this.activeId);
  }

  add(record) {
    this.records.set(record.id, record);
    return record;
  }

  // Forgets the session and everything kept about it in memory.
  remove(id) {
    this.memos.delete(id);
    if (this.activeId === id) this.activeId = null;
    return this.records.delete(id);
  }

  // What the page keeps about a session only while it runs: digest, plan, guard counters...
  memo(id) {
    let memo = this.memos.get(id);
    if (!memo) this.memos.set(id, (memo = {}));
    return memo;
  }

  replaceAll(records, activeId) {
    this.records = new Map(records.map((record) => [record.id, record]));
    this.memos.clear();
    this.activeId = this.has(activeId) ? activeId : null;
  }

  sorted() {
    return sortSessions(this.list());
  }

  activeListed() {
    return sortSessions(this.list().filter(isActiveListed));
  }

  nextNeeding() {
    return nextNeeding(this.list(), this.activeId);
  }

  name(id) {
    return sessionName(this.get(id));
  }

  // env: now, focused (window has focus and the page is visible), drawerOpen, log.
  hookEvent(event, env) {
    return applyHookEvent(this.records, (id) => this.memo(id), event, {
      now: env.now,
      drawerOpen: Boolean(env.drawerOpen),
      log: env.log,
      inView: (id) => Boolean(env.focused) && id === this.activeId,
      isActive: (id) => id === this.activeId,
      phoneLooking: (id) => this.phonesLooking.has(id),
    });
  }

  // The console of a session ended. Returns null for an unknown id, else the notice for
  // its console and the activity text of a failure.
  exited(id, code, now) {
    const record = this.get(id);
    if (!record) return null;
    const failed = typeof code === 'number' && code !== 0;
    record.running = false;
    record.status = 'exited';
    record.lastMsg = failed ? `exited with code ${code}` : 'session ended';
    record.lastEvent = now;
    const memo = this.memo(id);
    delete memo.remote;
    delete memo.background;
    // The session header's button that brings it back.
    const button = record.hasTranscript ? 'Resume' : 'Start';
    return {
      record,
      notice: `claude exited${failed ? ` (code ${code})` : ''} · click ${button} to continue`,
      activity: failed ? `${sessionName(record)} exited with code ${code}` : null,
    };
  }

  #seen(record) {
    const memo = this.memo(record.id);
    let changed = record.unread !== 0 || record.status === 'done' || Boolean(memo.markedUnread);
    record.unread = 0;
    delete memo.markedUnread;
    if (record.status === 'done') record.status = 'idle';
    return changed;
  }

  // Puts a session in view (or none). ctx: globalHooks, pastModified(id) (ms or null), now, log.
  // Returns what the page must do next for it.
  select(id, ctx) {
    const previous = this.activeId;
    this.activeId = id ?? null;
    const record = this.get(id);
    const result = { previous, record, resume: false, adoptNotice: false, released: false };
    if (!record) return result;
    this.#seen(record);
    if (record.external && !record.running && this.#closedElsewhere(record, ctx)) {
      ctx.log('info', `release ${id8(record.id)}: no longer looks open elsewhere`);
      record.external = false;
      record.status = 'suspended';
      record.lastMsg = '';
      result.released = true;
    }
    if (!record.external && !record.running && record.status === 'suspended') result.resume = true;
    else if (record.external && !record.running) result.adoptNotice = true;
    return result;
  }

  #closedElsewhere(record, ctx) {
    if (ctx.globalHooks) return record.status === 'exited';
    const modified = ctx.pastModified(record.id);
    return typeof modified === 'number' && ctx.now - modified >= RECENT_ELSEWHERE_MS;
  }

  // The window got the focus: the session in view counts as seen, unless marked by hand.
  focused() {
    const record = this.active();
    if (!record || this.memo(record.id).markedUnread) return false;
    if (record.unread === 0 && record.status !== 'done') return false;
    return this.#seen(record);
  }

  markUnread(id) {
    const record = this.get(id);
    if (!record) return false;
    record.unread = Math.max(1, record.unread ?? 0);
    this.memo(id).markedUnread = true;
    return true;
  }

  // The sessions paired phones are looking at count as seen.
  setPhonesLooking(ids) {
    this.phonesLooking = new Set(ids);
    let changed = false;
    for (const id of this.phonesLooking) {
      const record = this.get(id);
      if (record && (record.unread > 0 || record.status === 'done')) changed = this.#seen(record) || changed;
    }
    return changed;
  }
}
