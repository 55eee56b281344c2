// What the commit view's merge tool and shelves decide: each conflict block's choice and result
// lines, settling the simple ones, folding long agreed text, and a shelf's age. DOM-free.
import { countText } from '../core/formats.js';

const FOLD_OVER = 7;
const FOLD_KEEP = 3;

const sameLines = (a, b) => a.length === b.length && a.every((line, i) => line === b[i]);

// choice: { pick: 'ours' | 'theirs' | 'both' } or { pick: 'edit', lines }; none while undecided.
export function blockResult(block, choice) {
  if (!choice) return null;
  if (choice.pick === 'ours') return [...block.ours];
  if (choice.pick === 'theirs') return [...block.theirs];
  if (choice.pick === 'both') return [...block.ours, ...block.theirs];
  if (choice.pick === 'edit') return [...(choice.lines ?? [])];
  return null;
}

// Typed text as lines; an emptied box is a decision for no lines.
export function editChoice(text) {
  const value = String(text ?? '');
  return { pick: 'edit', lines: value === '' ? [] : value.split('\n') };
}

export function conflictIndexes(blocks) {
  return (blocks ?? []).flatMap((block, i) => (block.type === 'conflict' ? [i] : []));
}

export function openCount(blocks, choices) {
  return conflictIndexes(blocks).filter((i) => !choices.has(i)).length;
}

// Settles the undecided blocks that need no decision: both sides alike, or only one side changed.
export function settleSimple(blocks, choices) {
  const next = new Map(choices);
  let settled = 0;
  for (const i of conflictIndexes(blocks)) {
    if (next.has(i)) continue;
    const { ours, base, theirs } = blocks[i];
    let pick = null;
    if (sameLines(ours, theirs)) pick = 'ours';
    else if (sameLines(ours, base)) pick = 'theirs';
    else if (sameLines(theirs, base)) pick = 'ours';
    if (!pick) continue;
    next.set(i, { pick });
    settled++;
  }
  const note = settled ? `Settled ${countText(settled, 'conflict')} that needed no decision.` : 'Every conflict left needs your decision.';
  return { choices: next, settled, note };
}

// "Rest: yours" / "Rest: theirs": that side in every block still open.
export function restChoices(blocks, choices, pick) {
  const next = new Map(choices);
  for (const i of conflictIndexes(blocks)) if (!next.has(i)) next.set(i, { pick });
  return next;
}

// The file's lines in block order, or null while a block is undecided.
export function resolvedLines(blocks, choices) {
  const lines = [];
  for (const [i, block] of (blocks ?? []).entries()) {
    if (block.type !== 'conflict') {
      lines.push(...block.lines);
      continue;
    }
    const result = blockResult(block, choices.get(i));
    if (!result) return null;
    lines.push(...result);
  }
  return lines;
}

// A long agreed run shows its first and last lines around a fold.
export function foldText(lines) {
  if (lines.length <= FOLD_OVER) return { head: lines, hidden: 0, tail: [] };
  return { head: lines.slice(0, FOLD_KEEP), hidden: lines.length - 2 * FOLD_KEEP, tail: lines.slice(-FOLD_KEEP) };
}

export function resultRows(lines) {
  return Math.max(2, Math.min(14, (lines ?? []).length));
}

// Choices survive a reload of the same file with the same number of blocks.
export function keptChoices(previous, view) {
  if (!previous || previous.path !== view.path || previous.count !== (view.blocks ?? []).length) return new Map();
  return previous.choices;
}

export function shelfAge(ms, now = Date.now()) {
  const s = Math.max(0, (now - ms) / 1000);
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.round(s / 60)}m ago`;
  if (s < 86400) return `${Math.round(s / 3600)}h ago`;
  return `${Math.round(s / 86400)}d ago`;
}

// The sentence and buttons of a conflict that cannot be merged line by line.
export function wholeFileConflict(kind) {
  const texts = {
    binary: 'This is a binary (or very large) file - it cannot be merged line by line.',
    'deleted-by-us': 'Your side deleted this file; the incoming side changed it.',
    'deleted-by-them': 'The incoming side deleted this file; your side changed it.',
  };
  return {
    text: `${texts[kind] ?? texts.binary} Choose which side to keep.`,
    ours: kind === 'deleted-by-us' ? 'Keep yours (delete the file)' : 'Keep yours',
    theirs: kind === 'deleted-by-them' ? 'Keep theirs (delete the file)' : 'Keep theirs',
  };
}
