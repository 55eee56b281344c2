import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createStarter } from '../../../../web/desktop/sessions/start.js';
import { SessionModel } from '../../../../web/desktop/core/session_model.js';
import { newRecord, sessionName } from '../../../../web/desktop/core/records.js';
import { rootOf } from '../../../../web/desktop/core/paths.js';
import { setPlatform } from '../../../../web/shared/model.js';
import { sendComposed } from '../../../../web/desktop/console/quote.js';

setPlatform('linux');

// A page around the starter: a recording back end, consoles that keep their notices.
function fixture({ answers = {}, roots = ['/w'], past = [] } = {}) {
  const calls = [];
  const notices = [];
  const notes = [];
  const logs = [];
  const model = new SessionModel();
  const state = { roots: [...roots], past, templates: [], selected: [] };
  let ids = 0;
  const consoles = {
    ensure: (id) => ({ size: () => ({ cols: 80, rows: 24 }), notice: (text) => notices.push([id, text]) }),
    showOnly: () => {},
    dispose: (id) => calls.push(['dispose', id]),
  };
  const ctx = {
    invoke: async (name, args) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (typeof answer === 'function') return answer(args);
      if (answer instanceof Error) throw answer.message;
      return answer ?? null;
    },
    model,
    newRecord: (id, fields) => newRecord(id, fields),
    consoles,
    roots: () => state.roots,
    addRoot: (path) => state.roots.push(path),
    rootOf: (path) => rootOf(path, state.roots),
    sessionName,
    selectSession(id) {
      model.activeId = id;
      state.selected.push(id);
    },
    moveToActive: () => {},
    jobRunIds: () => new Set(),
    getPast: () => state.past,
    setPast: (rows) => (state.past = rows),
    getTemplates: () => state.templates,
    setTemplates: (list) => (state.templates = list),
    saveSoon: () => {},
    renderAll: () => {},
    showNote: (text) => notes.push(text),
    confirmDialog: async () => true,
    askText: async (title, label, initial) => initial,
    log: (level, msg) => logs.push(`${level} ${msg}`),
    activity: () => {},
    uuid: () => `0000000${++ids}-aaaa-bbbb-cccc-dddddddddddd`,
  };
  return { starter: createStarter(ctx), calls, notices, notes, logs, model, state };
}

const spawns = (calls) => calls.filter(([name]) => name === 'session_spawn').map(([, args]) => args);

test('a new session in a trusted git folder with a worktree and the prompt "hi"', async () => {
  const f = fixture();
  const [record] = await f.starter.startNewSessions({ folder: '/w/app', worktree: true, prompt: 'hi' });
  assert.deepEqual(spawns(f.calls), [
    { id: record.id, cwd: '/w/app', args: ['--session-id', record.id, '--worktree', `tb-${record.id.slice(0, 8)}`, '--', 'hi'], cols: 80, rows: 24 },
  ]);
  assert.equal(record.running, true);
  assert.equal(record.status, 'starting');
  assert.deepEqual(f.state.selected, [record.id]);
});

test('three tries start together as one group, the first in view', async () => {
  const f = fixture();
  const records = await f.starter.startNewSessions({ folder: '/w', prompt: 'Fix the nav bar', tries: 3, extra: ['--model', 'opus'] });
  assert.deepEqual(records.map((r) => r.name), ['Fix the nav bar (try 1)', 'Fix the nav bar (try 2)', 'Fix the nav bar (try 3)']);
  assert.equal(new Set(records.map((r) => r.group)).size, 1);
  assert.deepEqual(f.state.selected, [records[0].id]);
  const args = spawns(f.calls).map((s) => s.args.slice(2));
  assert.deepEqual(args[2], ['--name', 'Fix the nav bar (try 3)', '--model', 'opus', '--worktree', `try-${records[0].group.replace(/-/g, '').slice(0, 6)}-3`, '--', 'Fix the nav bar']);
  assert.ok(f.logs.includes('info tries: 3 sessions started as one group'));
});

test('a resume without a transcript starts new with the same id; with one it passes --resume only', async () => {
  const f = fixture();
  const fresh = f.model.add(newRecord('s1', { cwd: '/w', hasTranscript: false, extraArgs: ['--model', 'haiku'] }));
  const old = f.model.add(newRecord('s2', { cwd: '/w', hasTranscript: true, extraArgs: ['--model', 'haiku'] }));
  await f.starter.startSession(fresh, 'resume');
  await f.starter.startSession(old, 'resume');
  assert.deepEqual(spawns(f.calls).map((s) => s.args), [['--session-id', 's1', '--model', 'haiku'], ['--resume', 's2']]);
  assert.deepEqual(f.notices, [['s2', 'resumed s2 in /w']]);
});

test('a failed start leaves the record ended with the error in its console', async () => {
  const f = fixture({ answers: { session_spawn: new Error('folder does not exist: /gone') } });
  const record = f.model.add(newRecord('s1', { cwd: '/gone' }));
  await f.starter.startSession(record, 'new');
  assert.equal(record.status, 'exited');
  assert.equal(record.running, false);
  assert.deepEqual(f.notices, [['s1', 'could not start claude: folder does not exist: /gone']]);
  assert.ok(f.logs.includes('warn start s1 failed: folder does not exist: /gone'));
  // A name that claude would read as an option never reaches the back end.
  const named = f.model.add(newRecord('s3', { cwd: '/w', name: '--help' }));
  await f.starter.startSession(named, 'new');
  assert.equal(spawns(f.calls).length, 1);
  assert.equal(named.status, 'exited');
});

test('the folder check: missing folder, no repository, not trusted', async () => {
  const cases = [
    [{ path_is_dir: false }, false, 'That folder does not exist.'],
    [{ path_is_dir: true }, false, null],
    [{ path_is_dir: true, folder_status: { is_dir: true, git: false, trusted: true } }, true, 'A worktree needs a git repository - this folder is not inside one.'],
    [{ path_is_dir: true, folder_status: { is_dir: true, git: true, trusted: false } }, true, /^Claude has not been trusted in this folder yet/],
    [{ path_is_dir: true, folder_status: new Error('Command folder_status not found') }, true, /^A worktree needs a git repository/],
    [{ path_is_dir: true, folder_status: { is_dir: true, git: true, trusted: true } }, true, null],
  ];
  for (const [answers, worktree, expected] of cases) {
    const result = await fixture({ answers }).starter.checkFolder('/w/app', worktree);
    if (expected instanceof RegExp) assert.match(result, expected);
    else assert.equal(result, expected);
  }
});

test('a template run in a folder outside every workspace adds the workspace', async () => {
  const f = fixture({ answers: { path_is_dir: true } });
  await f.starter.runTemplate({ name: 'Review', folder: '/elsewhere/lib', prompt: ' check it ', model: 'opus', mode: 'default', worktree: false, tries: 1 });
  assert.deepEqual(f.state.roots, ['/w', '/elsewhere/lib']);
  assert.deepEqual(spawns(f.calls)[0].args.slice(2), ['--name', 'Review', '--model', 'opus', '--', 'check it']);
  await f.starter.runTemplate({ name: 'Par', folder: '/w', prompt: '', tries: 2 });
  assert.deepEqual(f.notes, ['Template "Par": parallel tries need a first prompt.']);
});

test('deleting a running session kills it, waits until it is gone, then deletes', async () => {
  let listed = 3;
  const f = fixture({ answers: { sessions_running: () => (listed-- > 0 ? ['s1'] : []) } });
  f.model.add(newRecord('s1', { cwd: '/w', running: true, status: 'idle' }));
  f.model.activeId = 's1';
  await f.starter.deleteSession('s1');
  const names = f.calls.map(([name]) => name);
  assert.deepEqual(names, ['session_kill', 'dispose', 'sessions_running', 'sessions_running', 'sessions_running', 'sessions_running', 'session_delete']);
  assert.equal(f.model.get('s1'), undefined);
  assert.deepEqual(f.state.selected, [null]);
  assert.ok(f.logs.includes('info session s1 deleted'));
});

test('a past session opened: recent ones as external and idle, older ones asleep', () => {
  const now = Date.now();
  const f = fixture({ past: [
    { id: 'recent', cwd: '/w', title: 'R', first_prompt: '', modified_ms: now - 120000 },
    { id: 'old', cwd: '/w', title: 'O', first_prompt: '', modified_ms: now - 3600000 },
  ] });
  f.starter.openPastSession('recent');
  f.starter.openPastSession('old');
  assert.deepEqual([f.model.get('recent').external, f.model.get('recent').status, f.model.get('recent').lastMsg], [true, 'idle', 'may be open in a terminal']);
  assert.deepEqual([f.model.get('old').external, f.model.get('old').status], [false, 'suspended']);
  f.starter.openSessionById('nowhere');
  assert.deepEqual(f.notes, ["That session's conversation is no longer on this machine."]);
});

test('compose: Paste leaves the text at the prompt, Send presses Enter 150 ms later', () => {
  const events = [];
  const io = {
    paste: (text) => events.push(['paste', text]),
    pressEnter: () => events.push(['enter']),
    later: (fn, ms) => events.push(['later', ms, fn]),
  };
  assert.equal(sendComposed('a\nb \n\n', io, false), true);
  assert.deepEqual(events, [['paste', 'a\nb']]);
  sendComposed('x', io, true);
  const [, ms, fn] = events.at(-1);
  assert.equal(ms, 150);
  fn();
  assert.deepEqual(events.at(-1), ['enter']);
  assert.equal(sendComposed(' \n ', io, true), false);
});
