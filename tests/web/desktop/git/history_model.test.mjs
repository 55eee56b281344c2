import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  branchTree,
  fileTreeLines,
  laneGraph,
  logQuery,
  newerCount,
  refBadge,
  relativeDate,
} from '../../../../web/desktop/git/log/model.js';

const c = (hash, ...parents) => ({ hash, parents });
// Each row as "lane:segments", a segment written "x1,y1>x2,y2"; colours apart.
const shape = (rows) =>
  rows.map((row) => `${row.lane}:${row.segments.map((s) => `${s.x1},${s.y1}>${s.x2},${s.y2}`).join(' ')}`);

test('lane graph: a line stays in lane 0, its tip without a line above', () => {
  const rows = laneGraph([c('a', 'b'), c('b', 'c'), c('c')]);
  assert.deepEqual(shape(rows), ['0:0,0.5>0,1', '0:0,0>0,0.5 0,0.5>0,1', '0:0,0>0,0.5']);
  assert.deepEqual(rows.map((row) => row.width), [1, 1, 1]);
});

test('lane graph: a second branch tip joins the lane that expects its parent', () => {
  const rows = laneGraph([c('x', 'b'), c('y', 'b'), c('b')]);
  assert.deepEqual(shape(rows), ['0:0,0.5>0,1', '1:1,0.5>0,1 0,0>0,1', '0:0,0>0,0.5']);
  assert.equal(rows[1].width, 2);
  assert.notEqual(rows[1].color, rows[0].color);
  // The segment into lane 0 takes lane 0's colour, not the tip's.
  assert.equal(rows[1].segments[0].color, rows[0].color);
});

test('lane graph: a merge opens a lane for its second parent; the freed lane is taken again', () => {
  const rows = laneGraph([c('m', 'a', 'b'), c('a', 'base'), c('b', 'base'), c('base'), c('t', 'u'), c('u')]);
  assert.deepEqual(shape(rows), [
    '0:0,0.5>0,1 0,0.5>1,1',
    '0:0,0>0,0.5 0,0.5>0,1 1,0>1,1',
    '1:1,0>1,0.5 1,0.5>0,1 0,0>0,1',
    '0:0,0>0,0.5',
    '0:0,0.5>0,1',
    '0:0,0>0,0.5',
  ]);
  assert.equal(rows[0].segments[1].color, rows[2].color);
  // The lane freed by "base" is free again: the new tip "t" starts there with a colour of its own.
  assert.ok(rows[4].color > rows[2].color);
});

test('ref badges', () => {
  assert.deepEqual(refBadge('HEAD|main'), { text: '⌂ main', title: 'HEAD → main', kind: 'head' });
  assert.equal(refBadge('HEAD').kind, 'detached');
  assert.deepEqual(refBadge('tag: v1.0'), { text: '◇ v1.0', title: 'tag: v1.0', kind: 'tag' });
  assert.equal(refBadge('origin/main').kind, 'remote');
  assert.equal(refBadge('feature').kind, 'local');
});

test('relative dates', () => {
  const now = new Date(2024, 5, 15, 14, 30).getTime();
  const cases = [
    [now - 20 * 1000, 'just now'],
    [now + 5000, 'just now'],
    [now - 60 * 1000, '1 minute ago'],
    [now - 59 * 60 * 1000, '59 minutes ago'],
    [new Date(2024, 5, 15, 9, 5).getTime(), 'Today 9:05'],
    [new Date(2024, 5, 14, 23, 59).getTime(), 'Yesterday 23:59'],
    [new Date(2024, 2, 3, 10, 0).getTime(), '3 Mar'],
    [new Date(2023, 11, 31, 10, 0).getTime(), '31 Dec 2023'],
  ];
  for (const [ms, text] of cases) assert.equal(relativeDate(ms, now), text);
});

test('file tree: folders by name, a lone chain joined with "/", renames shown with their old name', () => {
  const lines = fileTreeLines([
    { status: 'M', path: 'src/z.js', old_path: null },
    { status: 'A', path: 'docs/api/v1/read.md', old_path: null },
    { status: 'R', path: 'src/a.js', old_path: 'lib/old.js' },
    { status: 'D', path: 'README', old_path: null },
  ]);
  const text = lines.map((line) => (line.kind === 'top' ? line.text : `${' '.repeat(line.depth)}${line.kind === 'folder' ? `${line.name}/ ${line.count}` : line.name}`));
  assert.deepEqual(text, ['📁 4 files', 'docs/api/v1/ 1', ' read.md', 'src/ 2', ' a.js ← old.js', ' z.js', 'README']);
  const renamed = lines.find((line) => line.kind === 'file' && line.name.startsWith('a.js'));
  assert.equal(renamed.title, 'renamed: src/a.js (from lib/old.js)');
  assert.equal(renamed.indent, 36);
  assert.equal(lines[1].indent, 8);
  assert.deepEqual(fileTreeLines([]), [{ kind: 'top', text: '📁 0 files' }]);
});

test('log query from the filter controls', () => {
  assert.deepEqual(logQuery({ text: '  ', author: '', sinceDays: '', paths: '', branch: '' }), {
    branch: null, text: null, author: null, since_days: null, path: null, skip: 0, limit: 300,
  });
  assert.deepEqual(logQuery({ text: ' fix ', author: 'Ann', sinceDays: '7', paths: 'src', branch: 'HEAD' }, 300), {
    branch: 'HEAD', text: ' fix ', author: 'Ann', since_days: 7, path: 'src', skip: 300, limit: 300,
  });
});

test('newer commits a reword re-creates: unpushed ones above, unknown under a filter', () => {
  const entries = [{ hash: 'a', pushed: false }, { hash: 'b', pushed: true }, { hash: 'c', pushed: false }, { hash: 'd', pushed: false }];
  const none = { text: '', author: '', paths: '', branch: '' };
  assert.equal(newerCount('d', entries, none, true), 2);
  assert.equal(newerCount('d', entries, none, false), 3);
  assert.equal(newerCount('d', entries, { ...none, branch: 'main' }, true), -1);
  assert.equal(newerCount('zz', entries, none, true), -1);
});

test('branch tree: local, then remote branches per remote without the prefix, searched without case', () => {
  const tree = branchTree([
    { name: 'main', remote: false, head: true },
    { name: 'Feature', remote: false, head: false },
    { name: 'origin/main', remote: true, head: false },
    { name: 'fork/feature/x', remote: true, head: false },
  ], 'FEAT');
  assert.equal(tree.head.name, 'main');
  assert.deepEqual(tree.local.map((b) => b.label), ['Feature']);
  assert.deepEqual(tree.remotes.map((r) => [r.name, r.branches.map((b) => b.label)]), [['fork', ['feature/x']]]);
});
