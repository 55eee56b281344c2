// What Claude Code's screen waits for, read off its bottom rows: "question" while a question with
// numbered choices stands in place of the input line (a permission, a plan, a question), "working"
// or "input" once the input line is back, with or without "esc to interrupt" in the footer; null
// when the screen shows neither (output still coming, a full-screen view).

const BOTTOM_ROWS = 14;
const RULE = /^─{8,}\s*$/;
const INPUT = /^\s*[❯>](\s|$)/;
const CHOICE = /^\s*❯\s*\d+\.\s/;
const WORKING = /esc to interrupt/i;

// The input line sits between two rules, the footer under them.
function inputBox(rows) {
  const below = rows.findLastIndex((row) => RULE.test(row));
  if (below < 0) return null;
  const above = rows.slice(0, below).findLastIndex((row) => RULE.test(row));
  if (above < 0 || !INPUT.test(rows[above + 1] ?? '')) return null;
  return { above, below };
}

// `lines` are the screen's rows, top first.
export function promptFromScreen(lines) {
  const all = lines.map((line) => String(line ?? ''));
  let end = all.length;
  while (end > 0 && all[end - 1].trim() === '') end--;
  const rows = all.slice(Math.max(0, end - BOTTOM_ROWS), end);
  const box = inputBox(rows);
  if (box) {
    const spinnerAndFooter = [...rows.slice(Math.max(0, box.above - 3), box.above), ...rows.slice(box.below + 1)];
    return spinnerAndFooter.some((row) => WORKING.test(row)) ? 'working' : 'input';
  }
  return rows.some((row) => CHOICE.test(row)) ? 'question' : null;
}
