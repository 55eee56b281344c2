// The saving rule: a burst of changes writes the document once, 400 ms after the last one.
// `save(document)` returns a promise; `build()` makes the document at the time of writing.
import { createLater } from './later.js';

export const SAVE_DELAY_MS = 400;

export function createSaver({ build, save, onError, onSaved, timers = globalThis, delay = SAVE_DELAY_MS }) {
  async function write() {
    try {
      await save(build());
      onSaved?.();
      return true;
    } catch (error) {
      onError?.(error);
      return false;
    }
  }
  const later = createLater(timers, write);

  return {
    saveSoon: () => later.soon(delay),
    saveNow() {
      later.cancel();
      return write();
    },
    get pending() {
      return later.pending;
    },
  };
}

// Reports failed saves: every failure is logged, and the user gets one note per run of
// failures (not one every 400 ms while the disk stays full).
export function createSaveFailureReporter({ log, note }) {
  let failing = false;
  return {
    failed(error) {
      const text = String(error?.message ?? error);
      log('warn', `save: ${text}`);
      if (!failing) note(`Could not save the window's state: ${text}`);
      failing = true;
    },
    saved() {
      failing = false;
    },
  };
}
