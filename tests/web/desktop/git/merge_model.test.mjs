import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  editChoice,
  foldText,
  keptChoices,
  openCount,
  resolvedLines,
  settleSimple,
  shelfAge,
} from '../../../../web/desktop/git/merge_model.js';

const text = (...lines) => ({ type: 'text', lines });
const conflict = (ours, base, theirs) => ({ type: 'conflict', ours, base, theirs });

test('"Resolve the simple ones" settles what needs no decision and leaves the rest', () => {
  const blocks = [
    text('head'),
    conflict(['same'], ['old'], ['same']), // both sides alike: ours
    conflict(['old'], ['old'], ['theirs']), // only theirs changed
    conflict(['ours'], ['old'], ['old']), // only ours changed
    conflict(['a'], ['old'], ['b']), // both changed differently
    conflict(['x'], ['old'], ['x2']),
  ];
  const decided = new Map([[5, { pick: 'theirs' }]]);
  const { choices, settled, note } = settleSimple(blocks, decided);
  assert.equal(settled, 3);
  assert.equal(note, 'Settled 3 conflicts that needed no decision.');
  assert.deepEqual([1, 2, 3].map((i) => choices.get(i).pick), ['ours', 'theirs', 'ours']);
  assert.equal(choices.has(4), false);
  assert.equal(choices.get(5).pick, 'theirs');
  assert.equal(openCount(blocks, choices), 1);
  assert.equal(settleSimple(blocks, choices).note, 'Every conflict left needs your decision.');
});

test('resolved lines follow the picks in block order; an undecided block gives none', () => {
  const blocks = [text('a'), conflict(['o1', 'o2'], [], ['t']), text('z'), conflict(['x'], ['b'], ['y'])];
  assert.equal(resolvedLines(blocks, new Map([[1, { pick: 'both' }]])), null);
  const choices = new Map([
    [1, { pick: 'both' }],
    [3, editChoice('')],
  ]);
  assert.deepEqual(resolvedLines(blocks, choices), ['a', 'o1', 'o2', 't', 'z']);
  assert.deepEqual(resolvedLines(blocks, new Map([[1, editChoice('one\ntwo')], [3, { pick: 'theirs' }]])), ['a', 'one', 'two', 'z', 'y']);
});

test('long agreed text folds to its first and last three lines', () => {
  const seven = ['1', '2', '3', '4', '5', '6', '7'];
  assert.deepEqual(foldText(seven), { head: seven, hidden: 0, tail: [] });
  assert.deepEqual(foldText([...seven, '8']), { head: ['1', '2', '3'], hidden: 2, tail: ['6', '7', '8'] });
});

test('choices survive a reload of the same file with as many blocks', () => {
  const choices = new Map([[1, { pick: 'ours' }]]);
  const view = { path: 'f', blocks: [text('a'), conflict([], [], [])] };
  assert.equal(keptChoices({ path: 'f', count: 2, choices }, view), choices);
  assert.equal(keptChoices({ path: 'f', count: 3, choices }, view).size, 0);
  assert.equal(keptChoices({ path: 'g', count: 2, choices }, view).size, 0);
});

test('shelf ages', () => {
  const now = 10_000_000_000;
  const cases = [[now - 30e3, 'just now'], [now - 5 * 60e3, '5m ago'], [now - 90 * 60e3, '2h ago'], [now - 36 * 3600e3, '2d ago']];
  for (const [ms, age] of cases) assert.equal(shelfAge(ms, now), age);
});
