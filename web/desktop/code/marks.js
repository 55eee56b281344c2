// Where the editor's change and blame marks go, and what blame entries say. DOM-free.

// Per marked line: the line, the range's position in the given list and whether it is the range's
// first line. Ranges go in order of `from` (ties keep their order); where they overlap, the range
// that starts first keeps the lines; lines past the end of the text are cut off.
export function placeMarks(ranges, lineCount) {
  const ordered = (ranges ?? [])
    .map((range, index) => ({ range, index }))
    .filter(({ range }) => Number.isFinite(range?.from) && Number.isFinite(range?.to))
    .sort((a, b) => a.range.from - b.range.from || a.index - b.index);
  const marks = [];
  let last = 0;
  for (const { range, index } of ordered) {
    const from = Math.max(range.from, last + 1, 1);
    const to = Math.min(range.to, lineCount);
    for (let line = from; line <= to; line++) marks.push({ line, index, first: line === from });
    if (to >= from) last = to;
  }
  return marks;
}

export const CHANGE_TITLES = Object.freeze({
  A: 'Added since the last commit',
  M: 'Changed since the last commit',
  D: 'Lines deleted here since the last commit',
});

export const BLAME_WIDTH_TEXT = 'not committed 2026-10-24';

function utcDate(ms) {
  if (!ms) return '';
  return new Date(ms).toISOString().slice(0, 10);
}

// The text of a range's first line: "Ada 2024-05-01", or "not committed".
export function blameLabel(range) {
  if (range.uncommitted) return 'not committed';
  const author = String(range.author ?? '').trim().split(/\s+/)[0].slice(0, 12);
  const date = utcDate(range.time_ms);
  return date ? `${author} ${date}` : author;
}

export function blameTitle(range) {
  if (range.uncommitted) return 'Not committed yet';
  return `${range.short ?? ''}  ${range.author ?? ''}, ${utcDate(range.time_ms)}\n${range.summary ?? ''}`;
}
