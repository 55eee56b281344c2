// How a console's output reaches its terminal. The console in view takes what comes at once, and
// what comes while its terminal is still busy goes in together afterwards, up to a slice: fewer,
// larger writes, so a flood draws fewer frames. A hidden console is fed in small slices, each after
// the page has had a turn, so its flood never holds up the console in view or a key's echo; what it
// still holds goes in at the pace of the console in view once it is shown. Each batch's `done` runs
// once it is in the terminal. A batch is text or bytes (a Uint8Array); a slice goes to the terminal
// as its parts, which are never copied together. Plain lines the terminal would push out of its
// buffer before they could be seen, behind the lines still waiting, are not written at all; while
// such a flood goes on, the console in view writes at most once per FLOOD_GAP, so that what comes
// meanwhile pushes out, unwritten, most of what it would have written.

import { unseenEnd } from './unseen.js';

export const HIDDEN_SLICE = 16 * 1024;
// Large enough that a flood draws a frame per slice rather than per batch, small enough that the page
// still answers a click or a key between two slices.
export const VISIBLE_SLICE = 512 * 1024;
// A flood is drawn about ten times a second; a pause of a frame in its output ends the wait.
export const FLOOD_GAP = 100;
export const FLOOD_STEP = 16;

// `write(parts, callback)`: the terminal's writes of the parts in order, callback after the last; `turn(fn, spent)`: runs fn after the pause that a
// hidden slice of `spent` ms earns, once the events waiting now have been handled; `unseenAfter()`:
// how many plain lines hide what came before them in the terminal as it stands (0: it cannot say),
// which each batch's `done` is given as of its end where it holds there (else 0);
// `clock` = { now(), later(fn, ms) }.
export class ConsoleFeed {
  constructor(write, turn, unseenAfter = () => 0, clock = timers) {
    this.write = write;
    this.turn = turn;
    this.unseenAfter = unseenAfter;
    this.clock = clock;
    this.queue = [];
    this.busy = false;
    this.waitingTurn = false;
    this.waitingFlood = false;
    this.visible = false;
    this.arrived = false;
    this.lastCut = -Infinity;
    this.lastWrite = -Infinity;
  }

  // `plainTo`: where the chunk's plain text ends (see unseen.js), when its sender has said.
  push(chunk, done = () => {}, plainTo = undefined) {
    this.queue.push({ chunk, done, from: 0, plainTo });
    this.arrived = true;
    this.#pump();
  }

  // The terminal is gone: nothing waiting is written, whatever timer comes back for it.
  stop() {
    this.stopped = true;
    this.queue = [];
  }

  setVisible(visible) {
    this.visible = visible;
    this.#pump();
  }

  // Characters or bytes not yet handed to the terminal.
  pending() {
    return this.queue.reduce((sum, item) => sum + item.chunk.length - item.from, 0);
  }

  #pump() {
    if (this.stopped || this.busy || this.waitingFlood || this.queue.length === 0) return;
    if (!this.visible && this.waitingTurn) return;
    const cut = this.#dropUnseen();
    if (this.visible && this.#waitInFlood(cut)) return;
    const { parts, finished, partial } = this.#take(this.visible ? VISIBLE_SLICE : HIDDEN_SLICE);
    this.busy = true;
    const began = performance.now();
    this.lastWrite = this.clock.now();
    this.write(parts, () => {
      const spent = performance.now() - began;
      this.busy = false;
      // Only the last batch written whole ends where the terminal now stands.
      const keep = partial ? 0 : this.unseenAfter();
      finished.forEach((done, i) => done(i === finished.length - 1 ? keep : 0));
      if (this.visible) return this.#pump();
      this.waitingTurn = true;
      this.turn(() => {
        this.waitingTurn = false;
        this.#pump();
      }, spent);
    });
  }

  // Lines were left out a moment ago and more keeps coming: the lines held now would mostly be
  // pushed out by what follows, so they wait a step, up to FLOOD_GAP after the last write.
  #waitInFlood(cut) {
    const now = this.clock.now();
    if (cut) this.lastCut = now;
    const arrived = this.arrived;
    this.arrived = false;
    if (!arrived || now - this.lastCut >= FLOOD_GAP || now - this.lastWrite >= FLOOD_GAP) return false;
    this.waitingFlood = true;
    this.clock.later(() => {
      this.waitingFlood = false;
      this.#pump();
    }, FLOOD_STEP);
    return true;
  }

  // Only while the terminal is idle: its state then is that of everything written so far. True
  // when lines were left out.
  #dropUnseen() {
    const keep = this.unseenAfter();
    if (!keep || this.pending() <= keep) return false;
    const cut = unseenEnd(this.queue, keep);
    if (!cut) return false;
    const gone = this.queue.splice(0, cut.index);
    const head = this.queue[0];
    head.from = cut.offset;
    if (head.from === head.chunk.length) gone.push(this.queue.shift());
    // Left out, they leave the terminal as it stands, so it would keep as many lines after them.
    for (const item of gone) item.done(keep);
    return true;
  }

  #take(limit) {
    const parts = [];
    const finished = [];
    let room = limit;
    while (room > 0 && this.queue.length > 0) {
      const item = this.queue[0];
      const end = Math.min(item.chunk.length, item.from + room);
      parts.push(piece(item.chunk, item.from, end));
      room -= end - item.from;
      item.from = end;
      if (end < item.chunk.length) return { parts, finished, partial: true };
      finished.push(item.done);
      this.queue.shift();
    }
    return { parts, finished, partial: false };
  }
}

// A piece of text or bytes without a copy (a string split inside a surrogate pair is joined again
// by the terminal's decoder).
function piece(chunk, from, end) {
  if (from === 0 && end === chunk.length) return chunk;
  return typeof chunk === 'string' ? chunk.slice(from, end) : chunk.subarray(from, end);
}

const timers = { now: () => performance.now(), later: (fn, ms) => setTimeout(fn, ms) };

// The pause after a hidden console's slice: as long as the slice took, so hidden consoles use at most
// half of the page's time; a slice under a millisecond waits only for a turn of the event loop (a
// message, which nested timers' clamp does not slow).
export function hiddenTurns() {
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  return (fn, spent = 0) => {
    if (spent >= 1) return setTimeout(fn, spent);
    waiting.push(fn);
    channel.port2.postMessage(null);
  };
}
