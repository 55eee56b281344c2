import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  changeWord,
  deleteQuestion,
  kindWord,
  restoreAllQuestion,
  restoreFileQuestion,
  restoreText,
  retentionText,
  savedText,
  snapshotSub,
  snapshotTitle,
} from '../../../../web/desktop/turns/history_texts.js';

test('snapshot titles name an automatic snapshot by its prompt', () => {
  const cases = [
    [{ kind: 'auto', label: 'Before: fix the parser' }, 'fix the parser'],
    [{ kind: 'auto', label: 'Before: ' }, '(empty prompt)'],
    [{ kind: 'auto', label: '' }, '(empty prompt)'],
    [{ kind: 'manual', label: 'Before: a name I chose' }, 'Before: a name I chose'],
    [{ kind: 'safety', label: 'Before restoring: x' }, 'Before restoring: x'],
  ];
  for (const [snapshot, title] of cases) assert.equal(snapshotTitle(snapshot), title, snapshot.label);
});

test('kind and change words, other values as they are', () => {
  assert.deepEqual(['auto', 'manual', 'safety', 'later'].map(kindWord), ['before a prompt', 'saved by you', 'before a restore', 'later']);
  assert.deepEqual(['A', 'M', 'D', 'T'].map(changeWord), [
    'created since - a restore removes it',
    'changed since',
    'deleted since - a restore brings it back',
    'T',
  ]);
  const sub = snapshotSub({ kind: 'manual', time_ms: Date.UTC(2026, 0, 6, 9, 5) }, { locale: 'en-GB', timeZone: 'UTC' });
  assert.match(sub, /^Tue,? 6 Jan,? 09:05 - saved by you$/);
});

test('restore texts count files and list what was left alone', () => {
  const undo = ' The state before this restore was saved, so it can be undone from the list.';
  assert.equal(restoreText({ reverted: ['a'], skipped: [] }), `Restored 1 file.${undo}`);
  assert.equal(restoreText({ reverted: ['a', 'b'], skipped: [['c', 'Is a directory'], ['d', 'no']] }), `Restored 2 files.${undo} Left alone: c (Is a directory); d (no).`);
  assert.equal(restoreText({ reverted: [], skipped: [] }), 'Nothing was restored.');
  assert.equal(restoreText({ reverted: [], skipped: [['x', 'why']] }), 'Nothing was restored. Left alone: x (why).');
});

test('questions, the saved note and the retention text', () => {
  assert.deepEqual(restoreFileQuestion('src/a.js', 'fix it'), {
    title: 'Restore this file?',
    text: 'src/a.js goes back to how it was in "fix it". The state before the restore is saved first, so it can be undone.',
  });
  assert.match(restoreAllQuestion(1, 't').text, /^1 file go back to how they were in "t": changed and deleted files/);
  assert.match(restoreAllQuestion(3, 't').text, /^3 files go back/);
  assert.equal(deleteQuestion('t').text, '"t" is deleted for good. Your files are not touched.');
  assert.equal(savedText({ label: 'Snapshot' }), 'Saved "Snapshot".');
  assert.equal(savedText(null), 'Nothing to save.');
  assert.match(retentionText(7), /Automatic ones are kept 7 days;/);
  assert.match(retentionText(undefined), /kept 30 days;/);
});
