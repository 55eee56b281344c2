// The side-by-side diff every view of the window shows: a `DiffFile` as HTML, with its change runs
// numbered for next-change navigation.
import { html } from '../../shared/html.js';

const WORD = /[A-Za-z0-9_]/;
const isWord = (c) => c !== undefined && WORD.test(c);

// The changed middle of two versions of a line, widened to whole words: [start, end) on each side;
// null for identical texts.
export function changedMiddle(left, right) {
  const a = String(left ?? '');
  const b = String(right ?? '');
  if (a === b) return null;
  let prefix = 0;
  while (prefix < a.length && prefix < b.length && a[prefix] === b[prefix]) prefix++;
  let suffix = 0;
  const room = Math.min(a.length, b.length) - prefix;
  while (suffix < room && a[a.length - 1 - suffix] === b[b.length - 1 - suffix]) suffix++;
  while (prefix > 0 && isWord(a[prefix - 1]) && (isWord(a[prefix]) || isWord(b[prefix]))) prefix--;
  while (
    suffix > 0 &&
    isWord(a[a.length - suffix]) &&
    (isWord(a[a.length - suffix - 1]) || isWord(b[b.length - suffix - 1]))
  ) {
    suffix--;
  }
  return { left: [prefix, a.length - suffix], right: [prefix, b.length - suffix] };
}

function codeCell(text, mark) {
  const line = String(text ?? '');
  if (!mark) return line === '' ? ' ' : line;
  const [start, end] = mark;
  return html`${line.slice(0, start)}<mark>${line.slice(start, end)}</mark>${line.slice(end)}`;
}

function sideCells(side, line, mark) {
  if (!line) return html`<span class="dv-no dv-${side}"></span><span class="dv-code dv-${side} dv-none"> </span>`;
  return html`<span class="dv-no dv-${side}">${line.no}</span><span class="dv-code dv-${side}">${codeCell(line.text, mark)}</span>`;
}

// `diff`: { old_path, new_path, base, binary, rows, note }. Returns { html, runs }.
export function renderDiff(diff, leftLabel, rightLabel) {
  const head = html`<div class="dv-head"><span>${`${leftLabel ?? ''} ${diff?.old_path ?? ''}`.trim()}</span><span>${`${rightLabel ?? ''} ${diff?.new_path ?? ''}`.trim()}</span></div>`;
  if (diff?.note) return { html: html`<div class="dv">${head}<div class="dv-note">${diff.note}</div></div>`, runs: 0 };
  let runs = 0;
  let previous = null;
  const rows = (diff?.rows ?? []).map((row, i) => {
    const kind = ['same', 'add', 'del', 'change', 'gap'].includes(row.kind) ? row.kind : 'same';
    const startsRun = kind !== 'same' && kind !== 'gap' && (i === 0 || previous === 'same' || previous === 'gap');
    previous = kind;
    const run = startsRun ? html` data-run="${++runs}"` : '';
    if (kind === 'gap') {
      return html`<div class="dv-row dv-gap"><span class="dv-no"></span><span class="dv-code">⋯</span><span class="dv-no"></span><span class="dv-code">⋯</span></div>`;
    }
    const marks = kind === 'change' && row.left && row.right ? changedMiddle(row.left.text, row.right.text) : null;
    return html`<div class="dv-row dv-${kind}"${run}>${sideCells('l', row.left, marks?.left)}${sideCells('r', row.right, marks?.right)}</div>`;
  });
  return { html: html`<div class="dv">${head}<div class="dv-grid">${rows}</div></div>`, runs };
}
