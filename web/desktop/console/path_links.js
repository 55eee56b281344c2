// File paths in console lines: which texts may name a file, and a cache of what the back end
// resolved them to. Absolute ("/…"), home ("~/…") and relative paths, each with an optional
// ":line" and ":line:col".

const CHAR = "[A-Za-z0-9_.@+\\-]";
const SEP = '[\\\\/]';
const PREFIX = `(?:[A-Za-z]:${SEP}|~${SEP}|\\.\\.?${SEP}|/)?`;
const CANDIDATE = new RegExp(
  `(?<![A-Za-z0-9_/\\\\.:@\\-])(${PREFIX}(?:${CHAR}+${SEP})*${CHAR}*\\.([A-Za-z][A-Za-z0-9]{0,7}))` +
    '(?![A-Za-z0-9_])(?::(\\d{1,7})(?::(\\d{1,5}))?)?',
  'g',
);

function keeps(path, extension, line) {
  const hasSeparator = /[\\/]/.test(path);
  const plainExtension = /^[a-z]{1,4}$/.test(extension) || /^[A-Z]{2,4}$/.test(extension);
  if (!(hasSeparator || line != null || plainExtension)) return false;
  return hasSeparator || !path.includes('@');
}

// Candidates of one line: {path, line, col, start, end} with start/end as text offsets.
export function findPathCandidates(text) {
  const line = String(text ?? '').replace(/\s+$/, '');
  const found = [];
  for (const match of line.matchAll(CANDIDATE)) {
    const [whole, path, extension, lineNo, colNo] = match;
    const lineNumber = lineNo === undefined ? null : Number(lineNo);
    if (!keeps(path, extension, lineNumber)) continue;
    found.push({
      path,
      line: lineNumber,
      col: colNo === undefined ? null : Number(colNo),
      start: match.index,
      end: match.index + whole.length,
    });
  }
  return found;
}

// A buffer line's text with the screen column (from 1) each character starts at: wide
// characters take two cells, and the cell after them holds no text.
export function lineCells(cells) {
  let text = '';
  const columns = [];
  cells.forEach((cell, index) => {
    if (cell.width === 0) return;
    const chars = cell.chars || ' ';
    for (let i = 0; i < chars.length; i++) columns.push(index + 1);
    text += chars;
  });
  columns.push(cells.length + 1);
  return { text, columns };
}

export const RESOLVE_TTL_MS = 20000;
export const RESOLVE_CACHE_LIMIT = 2000;

// Answers of `paths_resolve` per folder and candidate, kept for 20 s.
export class PathResolver {
  constructor(invoke, now = () => Date.now()) {
    this.invoke = invoke;
    this.now = now;
    this.cache = new Map();
  }

  async resolve(cwd, candidates) {
    const key = (candidate) => `${cwd}\u0000${candidate}`;
    const time = this.now();
    const fresh = (entry) => entry && time - entry.at < RESOLVE_TTL_MS;
    const asked = [...new Set(candidates)].filter((candidate) => !fresh(this.cache.get(key(candidate))));
    if (asked.length > 0) {
      let answers = [];
      try {
        answers = await this.invoke('paths_resolve', { cwd, candidates: asked });
      } catch {
        answers = [];
      }
      if (this.cache.size > RESOLVE_CACHE_LIMIT) this.cache.clear();
      asked.forEach((candidate, i) => {
        const path = Array.isArray(answers) && typeof answers[i] === 'string' ? answers[i] : null;
        this.cache.set(key(candidate), { path, at: time });
      });
    }
    return candidates.map((candidate) => this.cache.get(key(candidate))?.path ?? null);
  }
}
