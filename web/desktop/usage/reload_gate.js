// When the Usage pane reads the report again. A report can be large, and "usage-update" comes after
// every finished turn of every session: the pane asks one report at a time, and for an update at most
// one per `everyMs`, only while it is shown. An update that comes meanwhile is not lost: one report
// follows once the one coming has come and its time has come. DOM-free.
export const UPDATE_EVERY_MS = 5000;

// load() → promise of the report read; shown() → whether the pane is on screen; now() → ms;
// later(ms, fn) → a timer.
export function createReloadGate({ load, shown, now = () => Date.now(), later = (ms, fn) => setTimeout(fn, ms), everyMs = UPDATE_EVERY_MS }) {
  let coming = null; // the load on its way
  let startedAt = -Infinity;
  let waiting = false; // an update waits for its turn
  let timer = false;

  function start() {
    waiting = false;
    startedAt = now();
    coming = Promise.resolve()
      .then(load)
      .finally(() => {
        coming = null;
        if (waiting) update();
      });
    return coming;
  }

  function update() {
    if (!shown()) {
      waiting = false; // opening the pane reads it anew
      return;
    }
    waiting = true;
    if (coming || timer) return;
    const wait = startedAt + everyMs - now();
    if (wait > 0) {
      timer = true;
      later(wait, () => {
        timer = false;
        if (waiting && !coming) update();
      });
      return;
    }
    start();
  }

  return {
    // The pane opened or Refresh: at once, unless a report is coming already.
    load: () => coming ?? start(),
    // A "usage-update".
    update,
  };
}
