import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  defaultTurnId,
  sessionBarText,
  spansRepos,
  statusWord,
  turnStateText,
  turnSubLine,
  turnTitle,
} from '../../../../web/desktop/turns/turn_texts.js';

const ended = (id, files, extra = {}) => ({
  id,
  kind: 'turn',
  repo: '/r',
  label: `prompt ${id}`,
  started_ms: 0,
  after: 'tree',
  files: files.map((path) => ({ status: 'M', path })),
  ...extra,
});
const running = (id, extra = {}) => ({ ...ended(id, []), after: null, ...extra });

test('state texts of running, changed and unchanged turns', () => {
  assert.equal(turnStateText(running('1')), 'running');
  assert.equal(turnStateText({ ...running('1'), after: undefined }), 'running');
  assert.equal(turnStateText(ended('1', ['a'])), '1 file changed');
  assert.equal(turnStateText(ended('1', ['a', 'b'])), '2 files changed');
  assert.equal(turnStateText(ended('1', [])), 'no file changes');
  assert.deepEqual(['A', 'M', 'D', 'T'].map(statusWord), ['added', 'modified', 'deleted', 'T']);
  assert.equal(turnTitle({ label: '' }), '(empty prompt)');
});

test('the session bar names the newest ended prompt, not a revert or a running turn', () => {
  const cases = [
    [[], ''],
    [null, ''],
    [[ended('3', ['a'])], '1 file changed'],
    [[running('4'), ended('3', ['a', 'b'])], '2 files changed'],
    [[ended('5', ['x'], { kind: 'revert' }), ended('3', [])], 'Changes'],
    [[ended('5', ['x'], { kind: 'revert' }), ended('3', ['a'])], '1 file changed'],
    [[running('4')], 'Changes'],
  ];
  for (const [turns, text] of cases) assert.equal(sessionBarText(turns), text, JSON.stringify(turns));
});

test('the default turn is the newest that ended with files, else the newest', () => {
  assert.equal(defaultTurnId([running('4'), ended('3', []), ended('2', ['a'])]), '2');
  assert.equal(defaultTurnId([running('4'), ended('3', [])]), '4');
  assert.equal(defaultTurnId([]), null);
});

test('sub lines give weekday and time, and the repository only when the turns span several', () => {
  const turn = ended('1', ['a'], { started_ms: Date.UTC(2025, 11, 16, 9, 5), repo: '/home/u/app/' });
  const options = { locale: 'en-GB', timeZone: 'UTC' };
  assert.equal(turnSubLine(turn, false, options), 'Tue 09:05 - 1 file changed');
  assert.equal(turnSubLine(turn, true, options), 'Tue 09:05 - 1 file changed - app');
  assert.equal(turnSubLine(running('2', { started_ms: Date.UTC(2025, 11, 16, 23, 0) }), false, options), 'Tue 23:00 - running');
  assert.equal(spansRepos([turn, ended('2', [], { repo: '/home/u/app' })]), false);
  assert.equal(spansRepos([turn, ended('2', [], { repo: '/home/u/lib' })]), true);
});
