// The Docs panel's logic without the DOM: its scope, fold state, which roots show and how, the
// texts of its counts, and what adding by hand changes.
import { expandAllPaths, fileTree, filterByPath, samePath, sortPlaces } from '../../shared/model.js';

export const LISTING_MS = 20000;
export const SEARCH_LIMIT = 80;
export const MARKDOWN_EXTENSIONS = Object.freeze(['md', 'markdown', 'mdown', 'mkd']);

const MARKDOWN_NAME = /\.(md|markdown|mdown|mkd)$/i;

export function countText(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// What every listing and search sends: the sessions of the list and the paths added by hand.
export function docsScope(records, added) {
  return {
    sessions: (records ?? []).map((record) => ({ id: String(record.id), cwd: String(record.cwd ?? '') })),
    added: Array.isArray(added) ? added.filter((path) => typeof path === 'string') : [],
  };
}

export function scopeKey(scope) {
  return JSON.stringify(scope);
}

// Whether the last listing can be shown again as it is.
export function listingFresh(last, key, now) {
  return last !== null && last.key === key && now - last.at < LISTING_MS;
}

// The stored fold state; a value of another shape is ignored.
export function readFolds(stored) {
  const usable =
    stored !== null &&
    typeof stored === 'object' &&
    Array.isArray(stored.closed) &&
    stored.dirs !== null &&
    typeof stored.dirs === 'object' &&
    !Array.isArray(stored.dirs);
  if (!usable) return { closed: [], dirs: {} };
  const dirs = {};
  for (const [root, list] of Object.entries(stored.dirs)) if (Array.isArray(list)) dirs[root] = list.filter((p) => typeof p === 'string');
  return { closed: stored.closed.filter((root) => typeof root === 'string'), dirs };
}

// The open folders of a root: as stored, else all of them for a small root and none for a large one.
export function openDirs(folds, root, tree) {
  return folds.dirs[root.root] ?? expandAllPaths(tree);
}

export function shownRoots(roots, sessionId) {
  const shown = (roots ?? []).filter((root) => root.is_repo || root.added?.length > 0 || root.files?.length > 0);
  return sortPlaces(shown, sessionId);
}

// Who uses a root: "<n> sessions", the one session's name, "added", or nothing.
export function usedByText(root, nameOf) {
  const sessions = root.sessions ?? [];
  if (sessions.length > 1) return `${sessions.length} sessions`;
  if (sessions.length === 1) return nameOf(sessions[0]);
  return root.added?.length > 0 ? 'added' : '';
}

export function rootTitle(root, nameOf) {
  const sessions = root.sessions ?? [];
  return sessions.length ? `${root.root} - ${sessions.map(nameOf).join(', ')}` : root.root;
}

export function takeOffTitle(root) {
  return root.sessions?.length
    ? "Take off what you added here (the session's own files stay listed)"
    : 'Take this off the list. Nothing is deleted.';
}

// The roots that hold matches of a name filter, each with its matching files.
export function filterRoots(roots, filter) {
  return roots.map((root) => ({ root, files: filterByPath(root.files ?? [], filter) })).filter((entry) => entry.files.length > 0);
}

export function filterSummary(count) {
  return `${countText(count, 'file')} match.`;
}

export function emptyTreeText(root) {
  return root.is_repo ? 'No Markdown files in this repository.' : 'No Markdown files in this folder.';
}

export function treeOf(root) {
  return fileTree(root.files ?? []);
}

// Adding by hand: the picked paths the list does not hold yet.
export function newAddedPaths(added, picked) {
  const fresh = [];
  for (const path of picked) {
    if (![...added, ...fresh].some((other) => samePath(other, path))) fresh.push(path);
  }
  return fresh;
}

export function markdownPicks(paths) {
  return paths.filter((path) => MARKDOWN_NAME.test(path));
}

export function addedLogText(kind, count) {
  return `docs: added ${countText(count, kind)} by hand`;
}

// What taking a root off leaves of the added list.
export function withoutRoot(added, root) {
  const gone = root.added ?? [];
  return added.filter((path) => !gone.includes(path));
}

export function rootHoldingAdded(roots, path) {
  return (roots ?? []).find((root) => (root.added ?? []).includes(path)) ?? null;
}

// The In text lines.
export function searchedText(count) {
  return `${countText(count, 'file')} searched.`;
}

export function moreLinesText(count) {
  return `and ${count} more line${count === 1 ? '' : 's'}`;
}

export function searchSummary(result) {
  const held = result.files.length;
  const more = result.truncated ? ' - there are more; type more to narrow it' : '';
  return `${held} of ${countText(result.searched, 'file')} hold it${more}.`;
}

// A file's age line in the list: only within a day, fresh within ten minutes.
export function freshness(modifiedMs, now) {
  const age = now - modifiedMs;
  if (!(modifiedMs > 0) || age >= 24 * 3600 * 1000) return null;
  return { fresh: age < 10 * 60 * 1000 };
}
