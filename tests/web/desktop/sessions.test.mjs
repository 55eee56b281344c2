import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../web/shared/model.js';
import { SessionModel } from '../../../web/desktop/core/session_model.js';
import { newRecord, sortSessions, nextNeeding, isActiveListed, backgroundItems } from '../../../web/desktop/core/records.js';

beforeEach(() => setPlatform('linux'));

// A session model with a recording log; `focused` says whether the window has the focus.
function fixture(records = [], activeId = null) {
  const model = new SessionModel();
  model.replaceAll(records, activeId);
  const logs = [];
  const env = { now: 5000, focused: true, drawerOpen: false, log: (level, text) => logs.push(text) };
  const send = (event, fields = {}) => model.hookEvent(event, { ...env, ...fields });
  return { model, logs, send };
}

const S = 'aaaaaaaa-1111-2222-3333-444444444444';

test('an event of an unknown session makes an external ready record; an unknown SessionEnd is ignored', () => {
  const { model, send } = fixture();
  assert.equal(send({ hook_event_name: 'SessionEnd', session_id: S }), null);
  assert.equal(model.list().length, 0);
  assert.equal(send({ hook_event_name: 'Stop' }), null, 'no key');
  assert.equal(send({ session_id: S }), null, 'no event name');

  const outcome = send({ hook_event_name: 'SessionStart', session_id: S, cwd: '/home/u/app' });
  assert.equal(outcome.created, true);
  assert.deepEqual(
    { ...model.get(S) },
    { ...newRecord(S, { cwd: '/home/u/app', external: true, status: 'idle', hasTranscript: true }, 5000) },
  );
});

test('the tab id wins over the session id', () => {
  const { model, send } = fixture([newRecord('tab-1', { cwd: '/w', running: true, status: 'starting' })]);
  send({ hook_event_name: 'SessionStart', session_id: S, tb_tab: 'tab-1', cwd: '/w' });
  assert.equal(model.get('tab-1').status, 'idle');
  assert.equal(model.has(S), false);
});

test('a turn: prompt, tool calls, permission, stop, with the texts, title, ask and log lines', () => {
  const { model, logs, send } = fixture([newRecord(S, { cwd: '/w', running: true, status: 'idle' })]);
  send({ hook_event_name: 'UserPromptSubmit', session_id: S, prompt: 'first line\nsecond', permission_mode: 'plan' });
  let record = model.get(S);
  assert.equal(record.autoTitle, 'first line');
  assert.equal(record.lastMsg, 'you: first line');
  assert.equal(record.permMode, 'plan');
  send({ hook_event_name: 'PreToolUse', session_id: S, tool_name: 'Bash', tool_input: { command: 'make test' } });
  send({ hook_event_name: 'PermissionRequest', session_id: S, tool_name: 'Bash' });
  record = model.get(S);
  assert.equal(record.status, 'needs');
  assert.equal(record.ask, 'wants to run: make test');
  assert.equal(record.unread, 1);
  send({ hook_event_name: 'PermissionRequest', session_id: S, tool_name: 'Write' });
  assert.equal(model.get(S).lastMsg, 'Claude needs your permission to use Bash', 'a second request changes nothing');
  assert.equal(model.get(S).unread, 1);
  send({ hook_event_name: 'UserPromptSubmit', session_id: S, prompt: 'another' });
  assert.equal(model.get(S).autoTitle, 'first line', 'the title comes from the first prompt');
  assert.equal('ask' in model.get(S), false);
  send({ hook_event_name: 'Stop', session_id: S, background_tasks: [] });
  assert.equal(model.get(S).status, 'done');
  assert.equal(model.get(S).unread, 2);
  assert.deepEqual(
    logs.filter((line) => line.startsWith('status')),
    [
      'status aaaaaaaa idle -> working (UserPromptSubmit)',
      'status aaaaaaaa working -> needs (PermissionRequest) notify=needs',
      'status aaaaaaaa needs -> working (UserPromptSubmit)',
      'status aaaaaaaa working -> done (Stop) notify=done',
    ],
  );
});

test('in view means selected, focused and visible', () => {
  const { model, send } = fixture([newRecord(S, { running: true, status: 'working' })], S);
  send({ hook_event_name: 'PermissionRequest', session_id: S }, { focused: true });
  assert.equal(model.get(S).unread, 0, 'in view: no unread');
  send({ hook_event_name: 'Stop', session_id: S }, { focused: false });
  assert.equal(model.get(S).status, 'done', 'selected but the window is not focused');
  assert.equal(model.get(S).unread, 1);
});

test('Stop for a session a phone is looking at is done without an unread count', () => {
  const { model, send } = fixture([newRecord(S, { running: true, status: 'working' })]);
  model.setPhonesLooking([S]);
  const outcome = send({ hook_event_name: 'Stop', session_id: S });
  assert.equal(model.get(S).status, 'done');
  assert.equal(model.get(S).unread, 0);
  assert.equal(outcome.step.notify, 'done');
});

test('Stop keeps what is still going on; SessionEnd clears it', () => {
  const { model, logs, send } = fixture([newRecord(S, { running: true, status: 'working' })]);
  send({
    hook_event_name: 'Stop',
    session_id: S,
    background_tasks: [
      { id: 't1', type: 'local_bash', command: 'npm run dev', status: 'running' },
      { id: 't2', type: 'agent', description: 'review', status: 'completed' },
      { id: 't3', type: 'remote_agent', description: 'explore' },
    ],
    session_crons: [{ cron: '*/5 * * * *' }],
  });
  const memo = model.memo(S);
  assert.deepEqual(memo.lastStop, { at: 5000, taskIds: ['t1', 't3'] });
  assert.deepEqual(memo.background, [
    { kind: 'shell', text: 'npm run dev' },
    { kind: 'agent', text: 'explore' },
    { kind: 'wake', text: '*/5 * * * *' },
  ]);
  assert.ok(logs.includes('session aaaaaaaa is ready with 3 thing(s) still going on'));
  send({ hook_event_name: 'SessionEnd', session_id: S });
  assert.equal(memo.background, undefined);
  assert.equal(model.get(S).status, 'exited');
});

test('a SessionStart in a Claude Code worktree of the folder makes a worktree session', () => {
  const { model, logs, send } = fixture([newRecord(S, { cwd: '/home/u/app', status: 'starting', extraArgs: ['--worktree'] })]);
  send({ hook_event_name: 'SessionStart', session_id: S, cwd: '/home/u/app/.claude/worktrees/x' });
  const record = model.get(S);
  assert.equal(record.worktree, 'x');
  assert.equal(record.cwd, '/home/u/app/.claude/worktrees/x');
  assert.deepEqual(record.extraArgs, []);
  assert.ok(logs.includes('session aaaaaaaa runs in worktree x'));

  // Elsewhere, or in a folder of another case (a different folder here), nothing changes.
  for (const cwd of ['/home/u/other/.claude/worktrees/y', '/home/u/App/.claude/worktrees/y', '/home/u/app/sub']) {
    const other = fixture([newRecord(S, { cwd: '/home/u/app', status: 'starting' })]);
    other.send({ hook_event_name: 'SessionStart', session_id: S, cwd });
    assert.equal(other.model.get(S).worktree, undefined, cwd);
    assert.equal(other.model.get(S).cwd, '/home/u/app', cwd);
  }
});

test('follow-ups: digest delays, plan and past reloads', () => {
  const { send } = fixture([newRecord(S, { running: true, status: 'working' })], S);
  const follow = (event, fields) => send({ session_id: S, ...event }, fields).follow;
  assert.equal(follow({ hook_event_name: 'Stop' }).digestDelay, 900);
  assert.equal(follow({ hook_event_name: 'PostToolUse', tool_name: 'TodoWrite' }).digestDelay, 900);
  assert.equal(follow({ hook_event_name: 'PostToolUse', tool_name: 'Bash', tool_input: { run_in_background: true } }).digestDelay, 900);
  assert.equal(follow({ hook_event_name: 'PostToolUse', tool_name: 'Bash', tool_response: { backgroundTaskId: 'b1' } }).digestDelay, 900);
  assert.equal(follow({ hook_event_name: 'PostToolUse', tool_name: 'Read' }).digestDelay, null);
  assert.equal(follow({ hook_event_name: 'PostToolUse', tool_name: 'Read' }, { drawerOpen: true }).digestDelay, 2500);
  assert.equal(follow({ hook_event_name: 'PostToolUse', tool_name: 'Write', tool_input: { file_path: '/w/a' } }).editedFile, '/w/a');
  const stop = follow({ hook_event_name: 'Stop' });
  assert.equal(stop.pastReload && stop.planRefresh && stop.docsRefresh && stop.remoteCheck, true);
  assert.equal(follow({ hook_event_name: 'PreToolUse', tool_name: 'ExitPlanMode' }).planRefresh, true);
  assert.equal(follow({ hook_event_name: 'PreToolUse', tool_name: 'Read' }).planRefresh, false);
});

test('selecting: seen, done becomes ready, a sleeping session wakes, an external one may be released', () => {
  const now = 1_000_000;
  const base = { globalHooks: false, pastModified: () => null, now, log: () => {} };
  const model = new SessionModel();
  model.replaceAll([
    newRecord('done', { status: 'done', unread: 3, running: true }),
    newRecord('asleep', { status: 'suspended', hasTranscript: true }),
    newRecord('ext-recent', { status: 'idle', external: true }),
    newRecord('ext-old', { status: 'idle', external: true, lastMsg: 'x' }),
    newRecord('ext-ended', { status: 'exited', external: true }),
  ]);
  let result = model.select('done', base);
  assert.equal(model.get('done').status, 'idle');
  assert.equal(model.get('done').unread, 0);
  assert.equal(result.resume || result.adoptNotice, false);

  assert.equal(model.select('asleep', base).resume, true);

  const modified = { 'ext-recent': now - 299_999, 'ext-old': now - 300_000 };
  const withPast = { ...base, pastModified: (id) => modified[id] ?? null };
  result = model.select('ext-recent', withPast);
  assert.equal(result.adoptNotice, true);
  assert.equal(model.get('ext-recent').external, true);
  result = model.select('ext-old', withPast);
  assert.deepEqual([result.released, result.resume], [true, true]);
  assert.deepEqual([model.get('ext-old').external, model.get('ext-old').status, model.get('ext-old').lastMsg], [false, 'suspended', '']);

  // With the hooks installed everywhere, only an ended external session is released.
  assert.equal(model.select('ext-ended', { ...base, globalHooks: true }).released, true);
  assert.equal(model.select('ext-recent', { ...base, globalHooks: true }).released, false);
  assert.equal(model.select(null, base).record, undefined);
  assert.equal(model.activeId, null);
});

test('window focus clears unread of the session in view unless marked unread by hand', () => {
  const model = new SessionModel();
  model.replaceAll([newRecord(S, { status: 'done', unread: 1 })], S);
  model.markUnread(S);
  assert.equal(model.focused(), false);
  assert.equal(model.get(S).unread, 1);
  model.select(S, { globalHooks: false, pastModified: () => null, now: 0, log: () => {} });
  assert.equal(model.get(S).unread, 0, 'selecting clears the hand-made mark');
  model.get(S).status = 'done';
  assert.equal(model.focused(), true);
  assert.equal(model.get(S).status, 'idle');
});

test('a console exit ends the session with the notice for its console', () => {
  const model = new SessionModel();
  model.replaceAll([newRecord('a', { running: true, hasTranscript: true, name: 'api' }), newRecord('b', { running: true })]);
  model.memo('a').background = [{ kind: 'shell', text: 'x' }];
  const failed = model.exited('a', 2, 9);
  assert.deepEqual([failed.record.status, failed.record.running, failed.record.lastMsg], ['exited', false, 'exited with code 2']);
  assert.equal(failed.notice, 'claude exited (code 2) · click Resume to continue');
  assert.equal(failed.activity, 'api exited with code 2');
  assert.equal(model.memo('a').background, undefined);
  const clean = model.exited('b', null, 9);
  assert.equal(clean.notice, 'claude exited · click Start to continue');
  assert.equal(clean.record.lastMsg, 'session ended');
  assert.equal(clean.activity, null);
  assert.equal(model.exited('nope', 1, 9), null);
});

test('session order, active listing and the next session that needs the user', () => {
  const records = [
    newRecord('old-needs', { status: 'needs', lastEvent: 1 }),
    newRecord('pinned', { status: 'idle', pinned: true, lastEvent: 9 }),
    newRecord('unread', { status: 'done', unread: 2, lastEvent: 8 }),
    newRecord('new-needs', { status: 'needs', lastEvent: 5 }),
    newRecord('quiet', { status: 'suspended', lastEvent: 10 }),
  ];
  assert.deepEqual(sortSessions(records).map((r) => r.id), ['new-needs', 'old-needs', 'pinned', 'unread', 'quiet']);
  assert.deepEqual(records.filter(isActiveListed).map((r) => r.id), ['old-needs', 'pinned', 'unread', 'new-needs']);
  assert.equal(nextNeeding(records, 'old-needs').id, 'new-needs', 'the first in map order');
  assert.equal(nextNeeding(records.filter((r) => r.status !== 'needs'), null).id, 'unread');
  assert.equal(nextNeeding([], null), null);
});

test('background items are cut to 120 characters', () => {
  const items = backgroundItems({ background_tasks: [{ type: 'workflow', description: 'w'.repeat(130) }] });
  assert.equal(items[0].kind, 'workflow');
  assert.equal(items[0].text, `${'w'.repeat(119)}…`);
});
