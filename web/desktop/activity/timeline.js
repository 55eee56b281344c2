// The Activity timeline's state without the DOM: the entries and `seenAt`, read once from the named
// store "activity" and written back 500 ms after the last change; the badge follows every change.
import { createLater } from '../core/later.js';
import { ACTIVITY_LIMIT, ACTIVITY_STORE, addEntry, badgeText, newEntry, readStored } from './model.js';

export const STORE_DELAY_MS = 500;

// ctx: call(name, args), timers {setTimeout, clearTimeout}, now(), badge(text).
export function createTimeline(ctx) {
  const state = { items: [], seenAt: ctx.now(), loaded: false, seenMarked: false };
  const added = []; // entries made before the store was read, newest first
  const updateBadge = () => ctx.badge(badgeText(state.items, state.seenAt));

  const store = createLater(ctx.timers, () => {
    Promise.resolve()
      .then(() => ctx.call('kv_save', { name: ACTIVITY_STORE, value: { items: state.items, seenAt: state.seenAt } }))
      .catch(() => {});
  });
  const storeSoon = () => store.soon(STORE_DELAY_MS);

  return {
    get seenAt() {
      return state.seenAt;
    },
    async load() {
      let value = null;
      try {
        value = await ctx.call('kv_load', { name: ACTIVITY_STORE });
      } catch {
        value = null;
      }
      const stored = readStored(value, added, ctx.now());
      state.items = stored.items;
      // An opening of the pane before the store was read counts.
      if (!state.seenMarked) state.seenAt = stored.seenAt;
      state.loaded = true;
      added.length = 0;
      updateBadge();
    },
    add(kind, text, cwd, sid) {
      const entry = newEntry(kind, text, cwd, sid, ctx.now());
      addEntry(state.items, entry);
      if (!state.loaded) added.unshift(entry);
      storeSoon();
      updateBadge();
    },
    markSeen() {
      state.seenAt = ctx.now();
      state.seenMarked = true;
      storeSoon();
      updateBadge();
    },
    clear() {
      state.items = [];
      added.length = 0;
      storeSoon();
      updateBadge();
    },
    list: (n = ACTIVITY_LIMIT) => state.items.slice(0, n),
  };
}
