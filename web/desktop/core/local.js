// The few small values the page keeps in the web view's own storage (not in the data
// folder): settings tab, pane sizes of the views, the Docs panel's folding.

export const LOCAL_KEYS = Object.freeze({ settingsTab: 'tb.settingsTab', splits: 'tb.splits', docs: 'tb.docs' });

// A value that is missing or does not parse reads as `fallback`.
export function readLocalJson(storage, key, fallback = null) {
  try {
    const text = storage?.getItem(key);
    return text === null || text === undefined ? fallback : JSON.parse(text);
  } catch {
    return fallback;
  }
}

export function writeLocalJson(storage, key, value) {
  try {
    storage?.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}
