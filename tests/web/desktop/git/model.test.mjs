import { test } from 'node:test';
import assert from 'node:assert/strict';
import { commitReadiness, draftKey, fileGroups, fileLetter, groupTick, letterWord, limitRows, ownerGroups, pushQuestion, rewordInfo, stagingSummary, visibleRepos } from '../../../../web/desktop/git/model.js';
import { changedMiddle, renderDiff } from '../../../../web/desktop/core/diff_view.js';
import { countText } from '../../../../web/desktop/core/formats.js';
import { dragSize } from '../../../../web/desktop/core/splits.js';

const file = (path, staged, unstaged, conflict = false) => ({ path, old_path: null, staged, unstaged, conflict });

// The marked middle of each side as text, or null.
function marked(a, b) {
  const m = changedMiddle(a, b);
  return m && [a.slice(...m.left), b.slice(...m.right)];
}

test('intra-line marks: none for equal texts, a lone digit in parentheses, a whole word for one letter', () => {
  assert.equal(marked('same line', 'same line'), null);
  assert.deepEqual(marked('call(width, 1)', 'call(width, 2)'), ['1', '2']);
  assert.deepEqual(marked('the parser fails', 'the passer fails'), ['parser', 'passer']);
  assert.deepEqual(marked('a = 1;', 'a = 1; // done'), ['', ' // done']);
  assert.deepEqual(marked('abc', 'abd'), ['abc', 'abd']);
});

test('commit readiness: first match wins', () => {
  const staged = { files: [file('a', 'M', '')], operation: null };
  const cases = [
    [null, 'msg', { ready: false, text: '' }],
    [{ files: [file('a', 'M', ''), file('c', '', '', true)] }, 'msg', { ready: false, text: 'Resolve the conflicts first.' }],
    [{ files: [file('a', '', 'M')], operation: null }, 'msg', { ready: false, text: 'Tick the files or hunks to commit.' }],
    [{ files: [], operation: 'merge' }, 'msg', { ready: true, text: '' }],
    [staged, ' \n ', { ready: false, text: 'Write a commit message.' }],
    [staged, 'Fix it', { ready: true, text: '' }],
  ];
  for (const [status, message, expected] of cases) assert.deepEqual(commitReadiness(status, message), expected);
});

test('group tick box: mixed when some files are staged, ticked when all are fully staged', () => {
  assert.deepEqual(groupTick([file('a', 'M', ''), file('b', '', 'M')]), { checked: false, mixed: true });
  assert.deepEqual(groupTick([file('a', 'M', 'M'), file('b', 'A', '')]), { checked: false, mixed: true });
  assert.deepEqual(groupTick([file('a', 'M', ''), file('b', 'A', '')]), { checked: true, mixed: false });
  assert.deepEqual(groupTick([file('a', '', 'M'), file('b', '', '?')]), { checked: false, mixed: false });
});

test('file letters, words and groups', () => {
  const untracked = file('n.txt', '', '?');
  assert.equal(fileLetter(untracked), 'A');
  assert.equal(fileLetter(untracked, { pane: true }), '?');
  assert.equal(letterWord(untracked), 'not in git yet');
  assert.equal(fileLetter(file('c', 'M', 'M', true)), '!');
  assert.equal(letterWord(file('r', 'R', '')), 'renamed');
  assert.equal(fileLetter(file('t', '', 'T')), 'T');
  const groups = fileGroups([untracked, file('c', '', '', true), file('m', '', 'M')]);
  assert.deepEqual(groups.map((g) => [g.key, g.files.map((f) => f.path)]), [
    ['conflicts', ['c']],
    ['changes', ['m']],
    ['untracked', ['n.txt']],
  ]);
});

test('61 changed files show 60 rows and leave 1 behind "Show more"', () => {
  const files = Array.from({ length: 61 }, (_, i) => file(`f${i}`, '', i % 2 ? 'M' : '?'));
  const { groups, hidden } = limitRows(fileGroups(files), false);
  assert.equal(groups.reduce((n, g) => n + g.shown.length, 0), 60);
  assert.equal(hidden, 1);
  assert.equal(limitRows(fileGroups(files), true).hidden, 0);
});

test('count and summary texts', () => {
  assert.equal(countText(1, 'file'), '1 file');
  assert.equal(countText(0, 'hunk'), '0 hunks');
  assert.equal(stagingSummary([]), 'Nothing to commit');
  assert.equal(stagingSummary([file('a', 'M', ''), file('b', 'M', 'M'), file('c', '', 'M'), file('d', '', '', true)]), '2 of 3 files staged (1 in part)');
  assert.equal(pushQuestion({ ahead: 1, branch: 'main', name: 'app', upstream: 'origin/main' }), 'Push 1 commit on main in app to origin/main?');
  assert.equal(pushQuestion({ ahead: 0, branch: 'dev', name: 'app', upstream: null }), 'Push the commits on dev in app to origin (new upstream)?');
  assert.match(rewordInfo({ name: 'app', short: 'abc1234', pushed: false, later: 2 }), /not pushed yet, safe to change\. The 2 newer commits get new ids;/);
  assert.match(rewordInfo({ name: 'app', short: 'abc1234', pushed: false, later: -1 }), / Newer commits on the branch get new ids;/);
});

test('draft keys keep letter case and use "/"', () => {
  assert.equal(draftKey('/Work/App/'), '/Work/App');
  assert.equal(draftKey('C:\\Work\\App\\'), 'C:/Work/App');
  assert.equal(draftKey('//'), '/');
});

test('owner groups: sessions newest first, then the rest; one "Changes" group without owners', () => {
  const files = [file('a', '', 'M'), file('b', '', 'M'), file('c', '', 'M'), file('x', '', '', true)];
  assert.deepEqual(ownerGroups(files, []).map((g) => [g.title, g.files.length]), [['Changes', 3]]);
  const owners = [
    { path: 'a', session: 'aaaaaaaa-1111', ms: 10 },
    { path: 'b', session: 'bbbbbbbb-2222', ms: 20 },
  ];
  const names = (id) => (id.startsWith('b') ? 'Fixer' : '');
  assert.deepEqual(ownerGroups(files, owners, names).map((g) => g.title), ['Fixer', 'Session aaaaaaaa', 'Other changes']);
});

test('repository list: filter over name, path, branch and subject; sort by last change', () => {
  const repos = [
    { name: 'a', path: '/w/a', branch: 'main', last_change_ms: 5, last_commit: { subject: 'Fix parser' } },
    { name: 'b', path: '/w/b', branch: 'dev', last_change_ms: 9, last_commit: null },
  ];
  assert.deepEqual(visibleRepos(repos, '', true).map((r) => r.name), ['b', 'a']);
  assert.deepEqual(visibleRepos(repos, '', false).map((r) => r.name), ['a', 'b']);
  assert.deepEqual(visibleRepos(repos, ' PARSER ', true).map((r) => r.name), ['a']);
});

test('side-by-side diff: change runs, gaps and notes', () => {
  const row = (kind, left, right) => ({ kind, left: left && { no: 1, text: left }, right: right && { no: 1, text: right } });
  const diff = { old_path: 'f', new_path: 'f', rows: [row('del', 'x', null), row('add', null, 'y'), row('same', 'a', 'a'), row('gap'), row('change', 'f(1)', 'f(2)')] };
  const { html: fragment, runs } = renderDiff(diff, 'HEAD', 'working file');
  const html = String(fragment);
  assert.equal(runs, 2);
  assert.equal((html.match(/data-run=/g) ?? []).length, 2);
  assert.match(html, /f\(<mark>1<\/mark>\)/);
  assert.match(html, /⋯/);
  assert.deepEqual(renderDiff({ old_path: 'b', new_path: 'b', rows: [], note: 'binary <file>' }, '', 'new file').runs, 0);
  assert.match(String(renderDiff({ rows: [], note: 'binary <file>' }, '', '').html), /binary &lt;file&gt;/);
});

test('a dragged splitter stays within its bounds', () => {
  assert.equal(dragSize({ start: 300, moved: 50, min: 240, max: 900, room: 2000 }), 350);
  assert.equal(dragSize({ start: 300, moved: 50, sizesNext: true, min: 240, max: 900, room: 2000 }), 250);
  assert.equal(dragSize({ start: 300, moved: -500, min: 240, max: 900, room: 2000 }), 240);
  assert.equal(dragSize({ start: 300, moved: 900, min: 240, max: 900, room: 800 }), 680);
});
