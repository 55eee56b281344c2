import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  USUAL_ORDER,
  dragIndex,
  menuApply,
  menuItems,
  menuPosition,
  moveTo,
  nextEnabled,
  normalizeOrder,
  paneTitle,
  storedOrder,
} from '../../../../web/desktop/panels/rail_model.js';

test('a stored order keeps its known keys once and puts a missing pane after its usual predecessor', () => {
  const cases = [
    [undefined, USUAL_ORDER],
    // "git" follows "all", its usual predecessor, and so the rest come before "active".
    [['all', 'active'], ['all', 'git', 'roadmaps', 'activity', 'jobs', 'search', 'usage', 'docs', 'phone', 'active']],
    // "active" has no predecessor: first. "jobs" follows "activity", wherever that stands.
    [['phone', 'docs', 'usage', 'search', 'activity', 'roadmaps', 'git', 'all'], ['active', 'phone', 'docs', 'usage', 'search', 'activity', 'jobs', 'roadmaps', 'git', 'all']],
    [['git', 'nonsense', 'git', 'all'], ['active', 'git', 'roadmaps', 'activity', 'jobs', 'search', 'usage', 'docs', 'phone', 'all']],
  ];
  for (const [stored, expected] of cases) assert.deepEqual(normalizeOrder(stored), [...expected], JSON.stringify(stored));
  assert.equal(storedOrder([...USUAL_ORDER]), undefined);
  assert.deepEqual(storedOrder(['all', ...USUAL_ORDER.filter((key) => key !== 'all')]).slice(0, 2), ['all', 'active']);
});

test('a dragged button lands before the first centre below the pointer', () => {
  const centres = [20, 60, 100];
  const cases = [
    [0, 0],
    [20, 1], // a centre at the pointer counts as above it
    [59, 1],
    [61, 2],
    [500, 3],
  ];
  for (const [y, index] of cases) assert.equal(dragIndex(centres, y), index, `y=${y}`);
  assert.deepEqual(moveTo(['a', 'b', 'c', 'd'], 'a', 2), ['b', 'c', 'a', 'd']);
  assert.deepEqual(moveTo(['a', 'b', 'c'], 'c', -4), ['c', 'a', 'b']);
  assert.deepEqual(moveTo(['a', 'b', 'c'], 'a', 99), ['b', 'c', 'a']);
});

test('the rail menu disables what cannot move and the reset while the order is usual', () => {
  const enabled = (order, key) => menuItems(order, key).filter((item) => !item.separator && !item.disabled).map((item) => item.id);
  assert.deepEqual(enabled(USUAL_ORDER, 'active'), ['down']);
  assert.deepEqual(enabled(USUAL_ORDER, 'phone'), ['up', 'top']);
  const moved = menuApply([...USUAL_ORDER], 'git', 'top');
  assert.deepEqual(moved.slice(0, 3), ['git', 'active', 'all']);
  assert.deepEqual(enabled(moved, 'all'), ['up', 'down', 'top', 'usual']);
  assert.deepEqual(menuApply(moved, 'all', 'up').slice(0, 3), ['git', 'all', 'active']);
  assert.deepEqual(menuApply(moved, 'git', 'down').slice(0, 3), ['active', 'git', 'all']);
  assert.deepEqual(menuApply(moved, 'git', 'usual'), [...USUAL_ORDER]);
  // Arrow keys go through the enabled items and wrap around.
  const items = menuItems(moved, 'all');
  assert.equal(nextEnabled(items, -1, 1), 0);
  assert.equal(nextEnabled(items, 2, 1), 4);
  assert.equal(nextEnabled(items, 0, -1), 4);
  assert.equal(nextEnabled(menuItems(USUAL_ORDER, 'active'), 1, 1), 1);
});

test('the menu opens beside its button and moves up to stay inside the window', () => {
  const button = { top: 100, right: 40 };
  assert.deepEqual(menuPosition(button, 120, 800), { left: 46, top: 100 });
  assert.deepEqual(menuPosition({ top: 700, right: 40 }, 120, 800), { left: 46, top: 672 });
  assert.deepEqual(menuPosition({ top: 50, right: 40 }, 500, 300), { left: 46, top: 8 });
});

test('button titles carry Alt with their position for the first nine', () => {
  assert.equal(paneTitle('git', 3), 'Git (Alt+3)\nDrag to move it; right-click for more');
  assert.equal(paneTitle('phone', 10), 'Phone\nDrag to move it; right-click for more');
});
