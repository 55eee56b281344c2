import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  barTitle,
  headTitle,
  inProgressPercent,
  inProgressShown,
  readingFresh,
  sortRoadmaps,
  statsLine,
  wholePercent,
} from '../../../../web/desktop/roadmaps/model.js';

const item = (id) => ({ id, title: `Task ${id}` });

test('cards are ordered by updated, larger first and empty last, then by project', () => {
  const cards = [
    { project: 'b', updated: '' },
    { project: 'c', updated: '2026-10-01' },
    { project: 'a', updated: '' },
    { project: 'z', updated: '2026-10-24' },
    { project: 'd', updated: '2026-10-01' },
  ];
  assert.deepEqual(sortRoadmaps(cards).map((card) => card.project), ['z', 'c', 'd', 'a', 'b']);
});

test('five tasks in progress show three and the line for the rest', () => {
  const five = inProgressShown({ in_progress: ['a', 'b', 'c', 'd', 'e'].map(item) });
  assert.deepEqual(five.shown.map((entry) => entry.id), ['a', 'b', 'c']);
  assert.equal(five.more, '+ 2 more - open the dashboard');
  assert.equal(inProgressShown({ in_progress: ['a', 'b', 'c'].map(item) }).more, '');
});

test("a card's numbers and texts", () => {
  const card = { repo: '/w/app', tasks: 8, effort_total: 8, effort_in_progress: 2, pct_done: 33.3, blocked: 2, in_progress: [item('a')], open_decisions: [item('d')], updated: '2026-10-24' };
  assert.equal(wholePercent(card), 33);
  assert.equal(wholePercent({ pct_done: 66.7 }), 67);
  assert.equal(inProgressPercent(card), 25);
  assert.equal(inProgressPercent({ effort_total: 0, effort_in_progress: 0 }), 0);
  assert.equal(barTitle(card), '33.3% done (declared), 25% in progress');
  assert.equal(statsLine(card), '8 tasks · 1 in progress · 2 blocked · 1 open decision · updated 2026-10-24');
  assert.equal(statsLine({ tasks: 1, in_progress: [], blocked: 0, open_decisions: [item('d'), item('e')], updated: '' }), '1 task · 0 in progress · 0 blocked · 2 open decisions');
  assert.equal(headTitle(card, false), 'Show the details - /w/app');
  assert.equal(headTitle(card, true), 'Fold - /w/app');
});

test('a reading is reused for 30 s', () => {
  assert.equal(readingFresh(null, 1000), false);
  assert.equal(readingFresh(1000, 30999), true);
  assert.equal(readingFresh(1000, 31000), false);
});
