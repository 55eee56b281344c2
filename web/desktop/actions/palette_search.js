// The palette's searches in the conversations and the Markdown files: 320 ms after the last change
// of the text, and only the answers to the latest text count. DOM-free.
import { errorText } from '../core/errors.js';
import { searchesFor } from './palette_model.js';

export const SEARCH_DELAY_MS = 320;
export const SEARCH_LIMIT = 8;

// ctx: timers; conversations(text, limit) and documents(text, limit) -> promises; found(kind, text,
// answer) for an answer to the latest text; log(level, msg).
export function createPaletteSearch(ctx) {
  let seq = 0;
  let pending = null;

  function cancel() {
    seq++;
    if (pending !== null) ctx.timers.clearTimeout(pending);
    pending = null;
  }

  function ask(mine, text, kind, search, what) {
    Promise.resolve()
      .then(() => search(text, SEARCH_LIMIT))
      .then(
        (answer) => {
          if (mine === seq) ctx.found(kind, text, answer);
        },
        (error) => ctx.log('warn', `${what}: ${errorText(error)}`),
      );
  }

  return {
    cancel,
    // Every change of the query: the pending search is dropped, a new one planned when it is long enough.
    changed(query) {
      cancel();
      const text = searchesFor(query);
      if (text === null) return;
      const mine = seq;
      pending = ctx.timers.setTimeout(() => {
        pending = null;
        ask(mine, text, 'hit', ctx.conversations, 'palette search');
        ask(mine, text, 'dochit', ctx.documents, 'palette docs search');
      }, SEARCH_DELAY_MS);
    },
  };
}
