// How a console's output reaches its terminal. The console in view takes what comes at once, and
// what comes while its terminal is still busy goes in together afterwards, up to a slice: fewer,
// larger writes, so a flood draws fewer frames. A hidden console is fed in small slices, each after
// the page has had a turn, so its flood never holds up the console in view or a key's echo; what it
// still holds goes in at the pace of the console in view once it is shown. Each batch's `done` runs
// once its bytes are in the terminal.

export const HIDDEN_SLICE = 16 * 1024;
// Large enough that a flood draws a frame per slice rather than per batch, small enough that the page
// still answers a click or a key between two slices.
export const VISIBLE_SLICE = 512 * 1024;

// `write(bytes, callback)`: the terminal's write; `turn(fn, spent)`: runs fn after the pause that a
// hidden slice of `spent` ms earns, once the events waiting now have been handled.
export class ConsoleFeed {
  constructor(write, turn) {
    this.write = write;
    this.turn = turn;
    this.queue = [];
    this.busy = false;
    this.waitingTurn = false;
    this.visible = false;
  }

  push(bytes, done = () => {}) {
    this.queue.push({ bytes, done, from: 0 });
    this.#pump();
  }

  setVisible(visible) {
    this.visible = visible;
    this.#pump();
  }

  // Bytes not yet handed to the terminal.
  pending() {
    return this.queue.reduce((sum, item) => sum + item.bytes.length - item.from, 0);
  }

  #pump() {
    if (this.busy || this.queue.length === 0) return;
    if (!this.visible && this.waitingTurn) return;
    const { bytes, finished } = this.#take(this.visible ? VISIBLE_SLICE : HIDDEN_SLICE);
    this.busy = true;
    const began = performance.now();
    this.write(bytes, () => {
      const spent = performance.now() - began;
      this.busy = false;
      for (const done of finished) done();
      if (this.visible) return this.#pump();
      this.waitingTurn = true;
      this.turn(() => {
        this.waitingTurn = false;
        this.#pump();
      }, spent);
    });
  }

  #take(limit) {
    const parts = [];
    const finished = [];
    let room = limit;
    while (room > 0 && this.queue.length > 0) {
      const item = this.queue[0];
      const end = Math.min(item.bytes.length, item.from + room);
      parts.push(item.bytes.subarray(item.from, end));
      room -= end - item.from;
      item.from = end;
      if (end < item.bytes.length) break;
      finished.push(item.done);
      this.queue.shift();
    }
    return { bytes: parts.length === 1 ? parts[0] : joined(parts), finished };
  }
}

function joined(parts) {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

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
