// The feature guide without the DOM: its placeholders, and which entries a filter shows in what order.
import { clipboardHint, fileManagerName, keyText, trashName } from '../../shared/model.js';
import { GUIDE } from './guide_table.js';

// keysOf(action id) -> the effective keys ('' for none); railPosition(pane) -> 1.. or 0 for none.
export function fillPlaceholders(text, { keysOf, railPosition }) {
  return String(text).replace(/\{(keys|alt):([\w-]+)\}|\{(trash|files|clipboard)\}/g, (whole, kind, name, word) => {
    if (kind === 'keys') return keysOf(name) ? keyText(keysOf(name)) : '(no shortcut set)';
    if (kind === 'alt') return keyText(`Alt+${railPosition(name) || '?'}`);
    if (word === 'trash') return trashName();
    if (word === 'files') return fileManagerName();
    return clipboardHint();
  });
}

// The guide's entries with their placeholders filled, in table order.
export function guideEntries(fill, table = GUIDE) {
  return table.map((entry, index) => ({
    index,
    area: fill(entry.area),
    name: fill(entry.name),
    what: fill(entry.what),
    how: fill(entry.how),
  }));
}

function entryScore(entry, words) {
  let total = 0;
  const name = entry.name.toLowerCase();
  const what = entry.what.toLowerCase();
  const rest = `${entry.how}\n${entry.area}`.toLowerCase();
  for (const word of words) {
    if (name.includes(word)) total += 4;
    else if (what.includes(word)) total += 2;
    else if (rest.includes(word)) total += 1;
    else return 0;
  }
  return total;
}

export function noMatchText(filter) {
  return `Nothing in the guide matches "${filter}". Try one word, like revert, shelve or budget.`;
}

// Without a filter: {areas: [{area, entries}]} in area order. With one: {found: entries} by score,
// then table order, or {none: text}.
export function guideView(entries, filter) {
  const text = String(filter ?? '').trim();
  if (!text) {
    const areas = [];
    for (const entry of entries) {
      if (areas.at(-1)?.area !== entry.area) areas.push({ area: entry.area, entries: [] });
      areas.at(-1).entries.push(entry);
    }
    return { areas };
  }
  const words = text.toLowerCase().split(/\s+/);
  const found = entries
    .map((entry) => ({ entry, score: entryScore(entry, words) }))
    .filter((scored) => scored.score > 0)
    .sort((a, b) => b.score - a.score || a.entry.index - b.entry.index)
    .map((scored) => scored.entry);
  return found.length ? { found } : { none: noMatchText(text) };
}
