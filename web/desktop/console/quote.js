// Text that moves between the console, the compose box and dropped files.

// A quoted block: "> " before every line, carriage returns and trailing blanks gone, no empty
// lines at either end, and a final line feed.
export function quoteBlock(text) {
  const lines = String(text ?? '')
    .replace(/\r/g, '')
    .split('\n')
    .map((line) => line.replace(/\s+$/, ''));
  while (lines.length > 0 && lines[0] === '') lines.shift();
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  if (lines.length === 0) return '';
  return `${lines.map((line) => `> ${line}`).join('\n')}\n`;
}

export function appendQuote(draft, text) {
  const block = quoteBlock(text);
  if (!block) return draft;
  const head = String(draft ?? '').replace(/\s+$/, '');
  return head ? `${head}\n\n${block}` : block;
}

// What a paste writes to the console. Line breaks stay line feeds: a carriage return is Enter to
// Claude, so a pasted text must never hold one. A program that asked for bracketed paste gets
// the text between the paste marks.
export function pasteData(text, bracketed) {
  const body = String(text ?? '').replace(/\r\n?/g, '\n');
  return bracketed ? `\u001b[200~${body.replace(/\u001b\[20[01]~/g, '')}\u001b[201~` : body;
}

export const SUBMIT_DELAY_MS = 150;

// A composed message goes in as a paste; Send presses Enter a moment later, once the program
// has taken the paste in. Returns whether there was anything to send.
export function sendComposed(text, { paste, pressEnter, later }, submit) {
  const message = String(text ?? '').replace(/\s+$/, '');
  if (!message) return false;
  paste(message);
  if (submit) later(pressEnter, SUBMIT_DELAY_MS);
  return true;
}

export function droppedPathsText(paths) {
  return paths.map((path) => (/\s/.test(path) ? `"${path}"` : path)).join(' ');
}

// Where the "Quote in reply" button goes, in window pixels. `area` is {left, top, right, bottom};
// `anchor` is {x, top, bottom} of the selection's first visible row, or null.
export function pillPosition(area, anchor, pill) {
  const clampLeft = (left) => Math.max(area.left + 6, Math.min(left, area.right - 6 - pill.width));
  if (!anchor) return { left: clampLeft(area.right - 14 - pill.width), top: area.top + 8 };
  const above = anchor.top - 6 - pill.height;
  const top =
    above - area.top >= 2 ? above : Math.min(anchor.bottom + 6, area.bottom - 6 - pill.height);
  return { left: clampLeft(anchor.x), top };
}
