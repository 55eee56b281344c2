import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../../web/shared/model.js';
import {
  activeSections,
  allSessionGroups,
  pastRowTexts,
  subLine,
  withWorktree,
} from '../../../../web/desktop/panels/session_rows.js';
import { placeText } from '../../../../web/desktop/core/places.js';

setPlatform('linux');

test('row texts: the place below the root, a worktree by name, the sub line of a needing session', () => {
  assert.equal(placeText('/w/app/src/ui', '/w/app'), 'app/src/ui');
  assert.equal(placeText('/w/app', '/w/app'), 'app');
  assert.equal(withWorktree('app/.claude/worktrees/fix-1', { worktree: 'fix-1' }), 'app · worktree fix-1');
  assert.equal(withWorktree('', { worktree: 'w' }), 'worktree w');
  const needing = { status: 'needs', ask: 'Allow Bash: ls?', group: 'g', tryNo: 2, tries: 3, lastMsg: 'hidden' };
  assert.equal(subLine(needing, 'app'), 'Allow Bash: ls? · try 2 of 3 · app');
  const ended = { status: 'exited', external: true, runaway: 'loop', lastMsg: 'bye' };
  assert.equal(subLine(ended, ''), 'runaway? loop · terminal · ended · bye');
});

test('the Active pane puts needing sessions first; "Unread" keeps needing and unread ones', () => {
  const records = [
    { id: 'a', status: 'working', unread: 0 },
    { id: 'b', status: 'needs', unread: 0 },
    { id: 'c', status: 'done', unread: 2 },
  ];
  const all = activeSections(records, false);
  assert.deepEqual([all.needing.map((r) => r.id), all.others.map((r) => r.id)], [['b'], ['a', 'c']]);
  const unread = activeSections(records, true);
  assert.deepEqual([unread.needing.map((r) => r.id), unread.others.map((r) => r.id)], [['b'], ['c']]);
  assert.equal(activeSections([records[0]], true).empty, true);
});

test('a past-session row: recent ones may be open in a terminal; the prompt only when it is not the title', () => {
  const now = 10_000_000;
  const recent = pastRowTexts({ id: 'p', cwd: '/w/app/api', title: 'Fix', first_prompt: 'Fix the bug', modified_ms: now - 1000 }, '/w/app', now);
  assert.deepEqual(recent, {
    recent: true,
    tooltip: 'Active in the last few minutes - may be open in a terminal - /w/app/api',
    text: 'Fix',
    sub: 'api · Fix the bug',
    right: 'active',
  });
  const old = pastRowTexts({ id: 'q', cwd: '/w/app', title: '', first_prompt: '', modified_ms: now - 7_200_000 }, '/w/app', now);
  assert.deepEqual([old.tooltip, old.text, old.sub, old.right], ['Resume - /w/app', '(untitled)', '', '2h']);
});

const nameOf = (record) => record.name ?? record.id;

function groups(records, past, extra = {}) {
  return allSessionGroups({ records, past, roots: ['/w/app', '/w/app/lib', '/w/other'], nameOf, ...extra });
}

test('All Sessions: the longest root wins, needing groups first, buckets by the first folder', () => {
  const records = [
    { id: 's1', cwd: '/w/app/lib/x', status: 'idle', lastEvent: 50 },
    { id: 's2', cwd: '/w/app', status: 'idle', lastEvent: 40 },
    { id: 's3', cwd: '/w/app/.claude/worktrees/t', status: 'idle', lastEvent: 30 },
    { id: 's4', cwd: '/w/other/api/v1', status: 'needs', lastEvent: 10, unread: 2 },
    { id: 's5', cwd: '/elsewhere', status: 'idle', lastEvent: 5 },
  ];
  const past = [
    { id: 'p1', cwd: '/w/other/web', title: 'web', modified_ms: 20 },
    { id: 's2', cwd: '/w/app', title: 'already listed', modified_ms: 99 },
    { id: 'p2', cwd: '/nowhere', title: 'no group', modified_ms: 99 },
  ];
  const result = groups(records, past);
  assert.deepEqual(result.map((g) => [g.root, g.needs, g.unread]), [
    ['/w/other', 1, 2],
    ['/w/app/lib', 0, 0],
    ['/w/app', 0, 0],
    ['/elsewhere', 0, 0],
  ]);
  const other = result[0];
  assert.equal(other.subheadings, true);
  assert.deepEqual(other.buckets.map((b) => [b.label, b.folder, b.sessions.map((r) => r.id), b.past.map((p) => p.id)]), [
    ['web', '/w/other/web', [], ['p1']],
    ['api', '/w/other/api', ['s4'], []],
  ]);
  // The root itself and its .claude folder share the root bucket: no subheadings.
  const app = result[2];
  assert.equal(app.subheadings, false);
  assert.deepEqual(app.buckets.map((b) => [b.key, b.label, b.sessions.map((r) => r.id)]), [['', 'app (root)', ['s2', 's3']]]);
});

test('All Sessions: three past sessions unless expanded; a filter shows every match and hides empty groups', () => {
  const past = ['a', 'b', 'c', 'd', 'e'].map((id, i) => ({ id, cwd: '/w/app', title: `t-${id}`, first_prompt: '', modified_ms: 100 - i }));
  const [app] = groups([], past).filter((g) => g.root === '/w/app');
  assert.deepEqual([app.buckets[0].pastShown.map((p) => p.id), app.buckets[0].more], [['a', 'b', 'c'], 'Show 2 more']);
  const expanded = groups([], past, { expanded: new Set(['/w/app|']) }).find((g) => g.root === '/w/app');
  assert.deepEqual([expanded.buckets[0].pastShown.length, expanded.buckets[0].more], [5, 'Show fewer']);
  const filtered = groups([{ id: 's', cwd: '/w/other', status: 'idle', name: 'T-fix' }], past, { filter: ' T- ' });
  assert.deepEqual(filtered.map((g) => g.root), ['/w/app', '/w/other']);
  assert.deepEqual([filtered[0].buckets[0].pastShown.length, filtered[0].buckets[0].more], [5, '']);
  assert.deepEqual(groups([], past, { filter: 'zzz' }), []);
  // Empty roots still get their group; a folded one opens again while a session needs the user.
  const empty = groups([], []);
  assert.deepEqual(empty.map((g) => [g.root, g.buckets.length]), [['/w/app', 0], ['/w/app/lib', 0], ['/w/other', 0]]);
  const folded = groups([{ id: 'n', cwd: '/w/other', status: 'needs' }], [], { collapsed: new Set(['/w/app', '/w/other']) });
  assert.deepEqual(folded.map((g) => [g.root, g.closed]), [['/w/other', false], ['/w/app', true], ['/w/app/lib', false]]);
});

test('All Sessions on Linux keeps letter case apart', () => {
  const result = allSessionGroups({ records: [{ id: 's', cwd: '/W/App', status: 'idle' }], past: [], roots: ['/w/app'], nameOf });
  assert.deepEqual(result.map((g) => g.root), ['/w/app', '/W/App']);
});
