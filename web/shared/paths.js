// Path helpers for the documents and code views, and the lists they filter.
import { pathsIgnoreCase } from './platform.js';

const natural = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function naturalCompare(a, b) {
  return natural.compare(String(a ?? ''), String(b ?? ''));
}

export function baseName(path) {
  const text = String(path ?? '');
  return text.slice(text.lastIndexOf('/') + 1);
}

export function dirName(path) {
  const text = String(path ?? '');
  const cut = text.lastIndexOf('/');
  return cut < 0 ? '' : text.slice(0, cut);
}

export function isMarkdownPath(path) {
  return /\.(md|markdown|mdown|mkd)$/i.test(String(path ?? ''));
}

// On Linux the file system decides: "/" is the only separator and case counts.
function comparablePath(path) {
  let text = String(path ?? '');
  if (!pathsIgnoreCase()) return text.length > 1 ? text.replace(/\/+$/, '') || '/' : text;
  text = text.replace(/\//g, '\\').replace(/\\+$/, '');
  return text.toLowerCase();
}

export function samePath(a, b) {
  return comparablePath(a) === comparablePath(b);
}

function queryWords(query) {
  return String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
}

function hasEveryWord(text, words) {
  const haystack = text.toLowerCase();
  return words.every((word) => haystack.includes(word));
}

export function filterByPath(items, query) {
  const words = queryWords(query);
  if (words.length === 0) return items.slice();
  return items.filter((item) => hasEveryWord(String(item.path ?? ''), words));
}

function newFolder(name, path) {
  return { name, path, dirs: [], files: [], count: 0 };
}

function isReadme(name) {
  return name.toLowerCase().startsWith('readme');
}

function compareFiles(a, b) {
  const an = baseName(a.path);
  const bn = baseName(b.path);
  const readme = Number(isReadme(bn)) - Number(isReadme(an));
  return readme || naturalCompare(an, bn);
}

// A folder with no files and exactly one folder becomes one node "a/b".
function mergeChains(node) {
  while (node.files.length === 0 && node.dirs.length === 1) {
    const only = node.dirs[0];
    node.name = `${node.name}/${only.name}`;
    node.path = only.path;
    node.dirs = only.dirs;
    node.files = only.files;
  }
}

function finishFolder(node, isRoot) {
  if (!isRoot) mergeChains(node);
  node.dirs.forEach((dir) => finishFolder(dir, false));
  node.dirs.sort((a, b) => naturalCompare(a.name, b.name));
  node.files.sort(compareFiles);
}

export function fileTree(items) {
  const root = newFolder('', '');
  for (const item of items) {
    const parts = String(item.path ?? '').split('/');
    parts.pop();
    let node = root;
    node.count++;
    for (const part of parts) {
      const path = node.path ? `${node.path}/${part}` : part;
      let next = node.dirs.find((dir) => dir.name === part);
      if (!next) node.dirs.push((next = newFolder(part, path)));
      node = next;
      node.count++;
    }
    node.files.push(item);
  }
  finishFolder(root, true);
  return root;
}

export function expandAllPaths(tree, limit = 40) {
  if (tree.count > limit) return [];
  const paths = [];
  const walk = (node) => {
    for (const dir of node.dirs) {
      paths.push(dir.path);
      walk(dir);
    }
  };
  walk(tree);
  return paths;
}

export function groupByRoot(items) {
  const groups = new Map();
  for (const item of items) {
    let group = groups.get(item.root);
    if (!group) groups.set(item.root, (group = { root: item.root, name: item.name, files: [] }));
    group.files.push(item);
  }
  return [...groups.values()];
}

function placeRank(place, sessionId) {
  const sessions = Array.isArray(place.sessions) ? place.sessions : [];
  if (sessionId != null && sessions.includes(sessionId)) return 0;
  if (sessions.length > 0) return 1;
  if (place.is_repo) return 2;
  return 3;
}

export function sortPlaces(places, sessionId) {
  return places
    .slice()
    .sort((a, b) => placeRank(a, sessionId) - placeRank(b, sessionId) || naturalCompare(a.name, b.name));
}

export function filterRepos(repos, query) {
  const words = queryWords(query);
  return repos
    .filter((repo) => hasEveryWord(`${repo.name ?? ''} ${repo.branch ?? ''} ${repo.path ?? ''}`, words))
    .sort((a, b) => (b.last_change_ms ?? 0) - (a.last_change_ms ?? 0) || naturalCompare(a.name, b.name));
}
