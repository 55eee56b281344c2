import { test } from 'node:test';
import assert from 'node:assert/strict';
import { canJudge, isTryFolder, mainFolderOf, removalNeedsForce, takeNote, trySummaryText } from '../../../../web/desktop/turns/tries_texts.js';
import { restoreNote } from '../../../../web/desktop/turns/turn_texts.js';

test('a try folder ends in .claude/worktrees/<name>, with either separator', () => {
  const cases = [
    ['/r/app/.claude/worktrees/t1', true],
    ['/r/app/.claude/worktrees/t1/', true],
    ['C:\\r\\app\\.claude\\worktrees\\t1', true],
    ['/r/app/.claude/worktrees', false],
    ['/r/app/.claude/worktrees/t1/sub', false],
    ['/r/app', false],
    ['', false],
  ];
  for (const [folder, expected] of cases) assert.equal(isTryFolder(folder), expected, folder);
});

test('the main folder comes from the first member that has a worktree', () => {
  const members = [{ cwd: '/r/app' }, { cwd: '/r/app/.claude/worktrees/g-2/' }, { cwd: '/other/.claude/worktrees/x' }];
  assert.equal(mainFolderOf(members), '/r/app');
  assert.equal(mainFolderOf([{ cwd: '/r/app' }]), '');
  assert.equal(mainFolderOf([]), '');
});

test('summary texts and judging need two tries without error', () => {
  const good = { files: [{ path: 'a' }, { path: 'b' }], added: 3, deleted: 1, error: null };
  const one = { files: [{ path: 'a' }], added: 0, deleted: 0, error: null };
  const empty = { files: [], added: 0, deleted: 0, error: null };
  const broken = { files: [], added: 0, deleted: 0, error: 'the worktree folder no longer exists' };
  assert.deepEqual([good, one, empty, broken, null].map(trySummaryText), [
    '2 files, +3 -1',
    '1 file, +0 -0',
    'no changes yet',
    'the worktree folder no longer exists',
    '',
  ]);
  assert.equal(canJudge([good, broken]), false);
  assert.equal(canJudge([good, empty]), true);
  assert.equal(canJudge([]), false);
});

test('notes after taking a try or restoring files name what was left alone', () => {
  const skipped = [
    ['a.txt', 'already the same as this try'],
    ['b.txt', 'changed in the main folder since the tries started - not touched'],
  ];
  assert.equal(takeNote({ reverted: ['x'], skipped: [] }), 'Copied 1 file into the main folder as uncommitted changes.');
  assert.equal(
    takeNote({ reverted: [], skipped }),
    'Nothing was copied. Left alone: a.txt (already the same as this try); b.txt (changed in the main folder since the tries started - not touched).',
  );
  assert.equal(restoreNote({ reverted: ['a', 'b'], skipped: [] }), 'Restored 2 files.');
  assert.equal(restoreNote({ reverted: [], skipped: [['c', 'why']] }), 'Nothing to restore. Left alone: c (why).');
});

test('forcing a removal is offered only for git refusing modified or untracked files', () => {
  assert.equal(removalNeedsForce("fatal: '/r/.claude/worktrees/t1' contains modified or untracked files, use --force to delete it"), true);
  assert.equal(removalNeedsForce("fatal: '/r/.claude/worktrees/t1' is not a working tree"), false);
  assert.equal(removalNeedsForce('only worktrees under .claude/worktrees of this repository can be removed here'), false);
});
