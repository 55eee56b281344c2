// What the code view decides without the page: file badges, sizes, state words, the go-to-file
// ranking, the tab rule, the remembered tabs per root, status and count texts. DOM-free.
import { keyText } from '../../shared/model.js';

export const MAX_TABS = 12;
export const MAX_REMEMBERED_ROOTS = 12;
export const MAX_FILE_MATCHES = 100;

export const STATE_LABELS = Object.freeze({ M: 'changed', A: 'new', D: 'deleted', R: 'renamed', C: 'in conflict' });

export function stateLabel(letter) {
  return STATE_LABELS[letter] ?? '';
}

const KINDS = [
  ['web', '--c1', 'ts tsx js jsx mjs cjs vue svelte'],
  ['sys', '--c5', 'rs go c h cpp hpp cs java kt swift zig'],
  ['script', '--c2', 'py rb php pl lua r sh ps1 bat cmd'],
  ['doc', '--muted', 'md txt rst adoc'],
  ['data', '--c3', 'json yml yaml toml ini xml lock env cfg conf'],
  ['markup', '--c4', 'html css scss less svg'],
  ['image', '--c6', 'png jpg gif webp ico bmp'],
].map(([kind, colour, list]) => ({ kind, colour, extensions: new Set(list.split(' ')) }));

const SHORT_EXTENSIONS = { typescript: 'ts', javascript: 'js', markdown: 'md', python: 'py', yaml: 'yml', jpeg: 'jpg' };

export function baseName(path) {
  const text = String(path ?? '');
  return text.slice(text.lastIndexOf('/') + 1);
}

export function folderOf(path) {
  const text = String(path ?? '');
  const slash = text.lastIndexOf('/');
  return slash < 0 ? '' : text.slice(0, slash);
}

// The badge of a file: a short text ("·" when there is none) and its kind's colour variable.
export function fileIcon(name) {
  const lower = baseName(name).toLowerCase();
  const dot = lower.lastIndexOf('.');
  const extension = dot > 0 ? lower.slice(dot + 1) : '';
  let text = '';
  if (lower === 'dockerfile') text = 'dk';
  else if (lower === 'makefile') text = 'mk';
  else if (extension) text = (SHORT_EXTENSIONS[extension] ?? extension).slice(0, 4);
  const kind = KINDS.find((entry) => entry.extensions.has(extension)) ?? { kind: 'other', colour: '--faint' };
  return { text: text || '·', kind: kind.kind, colour: kind.colour };
}

// "812 B", "3.4 KB", "12 KB", "2.5 MB".
export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) {
    const kib = n / 1024;
    return kib < 10 ? `${(Math.floor(kib * 10) / 10).toFixed(1)} KB` : `${Math.floor(kib)} KB`;
  }
  return `${(Math.floor((n / (1024 * 1024)) * 10) / 10).toFixed(1)} MB`;
}

export function countText(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function grouped(n) {
  return Number(n).toLocaleString('en-US');
}

export function treeSummary({ total, git, truncated }) {
  return `${grouped(total)} files${git ? ' in git' : ' (not a git repository)'}${truncated ? ' - not all of them are listed' : ''}`;
}

// Looks for the query's characters in order in `text`, each at the first possible place.
function positionsIn(text, query) {
  const positions = [];
  let from = 0;
  for (const char of query) {
    const at = text.indexOf(char, from);
    if (at < 0) return null;
    positions.push(at);
    from = at + char.length;
  }
  return positions;
}

function closeness(positions) {
  let score = 0;
  for (let i = 1; i < positions.length; i++) {
    const gap = positions[i] - positions[i - 1];
    score += gap === 1 ? 12 : -Math.min(gap, 8);
  }
  return score;
}

export function normaliseQuery(query) {
  return String(query ?? '').trim().toLowerCase().replace(/\\/g, '/').replace(/\s+/g, '');
}

// The paths that hold the query's characters in order, best first: a match in the file name beats
// one across folders. `positions` are indexes into the path of the matched characters.
export function matchFiles(paths, query, limit = MAX_FILE_MATCHES) {
  const needle = normaliseQuery(query);
  if (!needle) return [];
  const results = [];
  for (const path of paths) {
    const lower = String(path).toLowerCase();
    let score = null;
    let positions = null;
    if (!needle.includes('/')) {
      const nameStart = lower.lastIndexOf('/') + 1;
      const name = lower.slice(nameStart);
      const inName = positionsIn(name, needle);
      if (inName) {
        score = 1000 + (name.startsWith(needle) ? 400 : name.includes(needle) ? 250 : 0);
        positions = inName.map((at) => at + nameStart);
      }
    }
    if (positions === null) {
      positions = positionsIn(lower, needle);
      if (!positions) continue;
      score = lower.includes(needle) ? 300 : 0;
    }
    score += closeness(positions) - lower.length / 2;
    results.push({ path, score, positions });
  }
  results.sort(
    (a, b) => b.score - a.score || a.path.length - b.path.length || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0),
  );
  return results.slice(0, limit);
}

// Opening `path`: its tab goes right after the current one (at the end when there is none); past
// 12 tabs the first that is neither the new nor the current one closes. Returns the new tab list
// and the closed paths.
export function openTab(tabs, current, path) {
  if (tabs.includes(path)) return { tabs: [...tabs], closed: [] };
  const next = [...tabs];
  const at = next.indexOf(current);
  next.splice(at < 0 ? next.length : at + 1, 0, path);
  const closed = [];
  while (next.length > MAX_TABS) {
    const victim = next.findIndex((tab) => tab !== path && tab !== current);
    if (victim < 0) break;
    closed.push(...next.splice(victim, 1));
  }
  return { tabs: next, closed };
}

// Closing a tab: when it was current, the tab that takes its place, else the one before, else none.
export function closeTab(tabs, current, path) {
  const at = tabs.indexOf(path);
  if (at < 0) return { tabs: [...tabs], current };
  const next = tabs.filter((tab) => tab !== path);
  if (current !== path) return { tabs: next, current };
  return { tabs: next, current: next[at] ?? next[at - 1] ?? null };
}

// The remembered tabs of at most 12 roots, the least recently used dropped first.
export function rememberTabs(stored, root, tabs, current, now) {
  const entries = Object.entries(stored && typeof stored === 'object' ? stored : {}).filter(([key]) => key !== root);
  entries.push([root, { tabs: [...tabs], current: current ?? null, time: now }]);
  entries.sort((a, b) => (b[1]?.time ?? 0) - (a[1]?.time ?? 0));
  return Object.fromEntries(entries.slice(0, MAX_REMEMBERED_ROOTS));
}

export function recalledTabs(stored, root) {
  const entry = stored?.[root];
  const tabs = Array.isArray(entry?.tabs) ? entry.tabs.filter((tab) => typeof tab === 'string' && tab).slice(0, MAX_TABS) : [];
  const current = typeof entry?.current === 'string' && tabs.includes(entry.current) ? entry.current : null;
  return { tabs, current };
}

// The folders above a path, nearest the root first ("a/b/c.txt" gives "a", "a/b").
export function ancestors(path) {
  const parts = String(path).split('/');
  const out = [];
  for (let i = 1; i < parts.length; i++) out.push(parts.slice(0, i).join('/'));
  return out;
}

export function lineCount(text) {
  let n = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) n++;
  return n;
}

// The status line's parts joined by "  ·  ", empty ones left out.
export function statusLine(file, { state = '', editedBy = '' } = {}) {
  if (!file) return '';
  const parts = [];
  if (file.image) parts.push('picture');
  else if (file.binary) parts.push('binary file');
  else parts.push(`${grouped(lineCount(file.text ?? ''))} lines`);
  parts.push(sizeText(file.size));
  parts.push(stateLabel(state));
  if (editedBy) parts.push(`edited by ${editedBy}`);
  if (file.truncated) parts.push(`only the first ${sizeText(new TextEncoder().encode(file.text ?? '').length)} shown`);
  return parts.filter(Boolean).join('  ·  ');
}

export function findCountText(hits, files, more) {
  return `${hits}${more ? '+' : ''} in ${countText(files, 'file')}`;
}

// The hits of a search grouped by file in the order they came.
export function groupHits(hits) {
  const groups = [];
  const byPath = new Map();
  for (const hit of hits ?? []) {
    let group = byPath.get(hit.path);
    if (!group) {
      group = { path: hit.path, hits: [] };
      byPath.set(hit.path, group);
      groups.push(group);
    }
    group.hits.push(hit);
  }
  return groups;
}

// The pattern that highlights matches in hit lines; null when the query does not make one.
export function hitPattern(query, { regex = false, word = false, matchCase = false } = {}) {
  if (!query) return null;
  let source = regex ? query : query.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
  if (word) source = `\\b(?:${source})\\b`;
  try {
    return new RegExp(source, matchCase ? 'gu' : 'giu');
  } catch {
    return null;
  }
}

// The text cut at the pattern's matches: [plain, match, plain, match, ..., plain].
export function splitByPattern(text, pattern) {
  if (!pattern) return [text];
  const parts = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (!match[0]) continue;
    parts.push(text.slice(last, match.index), match[0]);
    last = match.index + match[0].length;
  }
  parts.push(text.slice(last));
  return parts;
}

// The absolute path of a root's file: the root's own separator ("\" when it holds one), else "/".
export function absolutePath(root, path) {
  const base = String(root).replace(/[\\/]+$/, '');
  const separator = base.includes('\\') ? '\\' : '/';
  return `${base}${separator}${String(path).replace(/\//g, separator)}`;
}

// Whether `path` lies below `root`, and its path relative to it ("/" form), else null.
export function relativeTo(root, path, ignoreCase) {
  const norm = (text) => String(text).replace(/\\/g, '/').replace(/\/+$/, '');
  const base = norm(root);
  const full = norm(path);
  const a = ignoreCase ? base.toLowerCase() : base;
  const b = ignoreCase ? full.toLowerCase() : full;
  if (!a || !b.startsWith(`${a}/`)) return null;
  return full.slice(base.length + 1);
}

export function viewKeyTexts() {
  return {
    goToFile: `Go to file (${keyText('Ctrl+P')})`,
    findInFiles: `Find in files (${keyText('Ctrl+Shift+F')})`,
    inText: `Find a word in every file instead (${keyText('Ctrl+Shift+F')})`,
    find: `Find in this file (${keyText('Ctrl+F')}); go to a line with ${keyText('Ctrl+G')}`,
  };
}
