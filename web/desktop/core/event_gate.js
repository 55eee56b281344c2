// Holds what comes before `open()` and hands it on, in order, at that moment; after it, everything
// goes straight through. `close()` drops what waits and lets nothing through any more.
export function createEventGate(handle) {
  const waiting = [];
  let state = 'held';
  return {
    push(...args) {
      if (state === 'open') handle(...args);
      else if (state !== 'closed') waiting.push(args);
    },
    open() {
      if (state !== 'held') return;
      // What a handler pushes meanwhile queues behind the rest.
      state = 'flushing';
      while (waiting.length > 0) handle(...waiting.shift());
      state = 'open';
    },
    close() {
      state = 'closed';
      waiting.length = 0;
    },
  };
}
