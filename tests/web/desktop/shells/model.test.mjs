import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  commandHead,
  copyText,
  cutNote,
  infoLine,
  liveShells,
  pickShell,
  runningLine,
  shellContext,
  shellName,
  shellState,
  stopOutcome,
} from '../../../../web/desktop/shells/model.js';
import { backgroundDetail, backgroundSummary, rowBackgroundSummary } from '../../../../web/desktop/core/background.js';

const STARTED = 1_000_000;
const shell = (fields = {}) => ({ id: 't1', tool: 'Bash', command: 'npm run dev', description: '', status: 'running', note: '', started_ms: STARTED, ended_ms: 0, output: '/tmp/tasks/t1.output', ...fields });
const context = (fields = {}) => ({ running: true, hosted: true, lastStop: null, stopped: new Set(), gone: new Set(), ...fields });

// [what, shell, context, live, label, class]
const STATES = [
  ['running here', shell(), context(), true, 'running', 'run'],
  ['its session ended', shell(), context({ running: false }), false, 'ended with its session', 'off'],
  ['stopped here', shell(), context({ stopped: new Set(['t1']) }), false, 'stopped by you', 'off'],
  ['stopped here, the digest moved on', shell({ status: 'failed', note: 'exit code 143' }), context({ stopped: new Set(['t1']) }), false, 'stopped by you', 'off'],
  ['found gone', shell(), context({ gone: new Set(['t1']) }), false, 'ended', 'off'],
  ['a late stop that did not list it', shell(), context({ lastStop: { at: STARTED + 2500, taskIds: ['other'] } }), false, 'ended', 'off'],
  ['a late stop that listed it', shell(), context({ lastStop: { at: STARTED + 2500, taskIds: ['t1'] } }), true, 'running', 'run'],
  ['an early stop that did not list it', shell(), context({ lastStop: { at: STARTED + 1500, taskIds: [] } }), true, 'running', 'run'],
  ['completed with exit code 0', shell({ status: 'completed', note: 'exit code 0' }), context(), false, 'exit code 0', 'ok'],
  ['completed with exit code 2', shell({ status: 'completed', note: 'exit code 2' }), context(), false, 'exit code 2', 'bad'],
  ['completed without a note', shell({ status: 'completed' }), context(), false, 'finished', 'ok'],
  ['failed with a code', shell({ status: 'failed', note: 'exit code 143' }), context(), false, 'failed, exit code 143', 'bad'],
  ['failed without one', shell({ status: 'failed' }), context(), false, 'failed', 'bad'],
  ['killed by Claude', shell({ status: 'killed', note: 'stopped by Claude' }), context(), false, 'stopped by Claude', 'off'],
  ['another word', shell({ status: 'stopped' }), context(), false, 'stopped', 'off'],
];

for (const [what, item, ctx, live, label, cls] of STATES) {
  test(`shell state: ${what}`, () => {
    assert.deepEqual(shellState(item, ctx), { live, label, cls });
  });
}

test('the context comes from the record and the page memory', () => {
  const memo = { lastStop: { at: 1, taskIds: [] }, shellsStopped: new Set(['a']) };
  assert.deepEqual(
    { ...shellContext({ running: true, external: false }, memo), stopped: [...shellContext({ running: true }, memo).stopped] },
    { running: true, hosted: true, lastStop: memo.lastStop, stopped: ['a'], gone: new Set() },
  );
  const external = shellContext({ running: false, external: true }, {});
  assert.equal(external.running, true);
  assert.equal(external.hosted, false);
});

test('names, command heads and counts', () => {
  assert.equal(shellName(shell({ description: '  Dev server ' })), 'Dev server');
  assert.equal(shellName(shell({ command: '\n  \n  make all \nmore' })), 'make all');
  assert.equal(shellName(shell({ command: ' ' })), 't1');
  assert.equal(commandHead('a\nb'), 'a …');
  assert.equal(commandHead('a\n  '), 'a');
  assert.equal(runningLine(1), '1 shell running');
  assert.equal(runningLine(2), '2 shells running');
  const shells = [shell(), shell({ id: 't2', status: 'completed' }), shell({ id: 't3' })];
  assert.deepEqual(liveShells(shells, context()).map((s) => s.id), ['t1', 't3']);
  assert.equal(pickShell(shells, context(), 't2').id, 't2');
  assert.equal(pickShell(shells, context(), 'nope').id, 't1');
  assert.equal(pickShell([shells[1]], context(), null), null);
});

test('the summary and detail of what a turn left running', () => {
  const items = [
    { kind: 'shell', text: 'npm run dev' },
    { kind: 'agent', text: 'reviewer' },
    { kind: 'agent', text: '' },
    { kind: 'task', text: 'x' },
    { kind: 'wake', text: 'every hour' },
  ];
  assert.equal(backgroundSummary(items), '1 shell, 2 agents and 1 task still running, set to wake itself');
  assert.equal(rowBackgroundSummary(items), '1 shell, 2 agents and 1 task running, set to wake itself');
  assert.equal(backgroundSummary([{ kind: 'wake', text: '' }]), 'set to wake itself');
  assert.equal(backgroundSummary([{ kind: 'workflow', text: '' }]), '1 workflow still running');
  assert.equal(
    backgroundDetail(items),
    'Left running when the turn ended - shell: npm run dev; agent: reviewer; agent; task: x; wakes itself: every hour',
  );
});

test('what a stop answer means', () => {
  const rows = [
    { task: 'a', ok: true, message: '' },
    { task: 'b', ok: false, message: 'this command is not running any more' },
    { task: 'c', ok: false, message: 'Claude is running this same command more than once; stop it in the console' },
  ];
  assert.deepEqual(stopOutcome(rows), {
    stopped: ['a'],
    gone: ['b'],
    failed: 2,
    note: 'Could not stop the command: Claude is running this same command more than once; stop it in the console',
  });
  assert.equal(stopOutcome([...rows, { task: 'd', ok: false, message: 'x' }]).note, 'Could not stop 2 commands: Claude is running this same command more than once; stop it in the console');
  assert.equal(stopOutcome(rows.slice(0, 2)).note, null);
});

test('the info line, the cut note and the copied output', () => {
  const now = STARTED + 90_000;
  assert.equal(infoLine(shell(), { live: true, label: 'running' }, now), 'Bash · running · started 2 min ago');
  assert.equal(infoLine(shell({ ended_ms: now - 5_000 }), { live: false, label: 'failed' }, now), 'Bash · failed · ended 5 s ago');
  assert.equal(infoLine(shell({ ended_ms: now - 7_200_000 }), { live: false, label: 'x' }, now), 'Bash · x · ended 2 h ago');
  assert.equal(cutNote(3 * 1024 * 1024), '(earlier output not shown - the file is 3.0 MB; Open file has all of it)');
  assert.equal(copyText(['a  ', 'b\t', '', '  ']), 'a\nb');
});
