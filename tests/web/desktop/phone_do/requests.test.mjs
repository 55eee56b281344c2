import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerPhoneDo,
  runPhoneRequest,
  NOT_STARTED,
  RUNNING_ELSEWHERE,
  UNKNOWN_REQUEST,
} from '../../../../web/desktop/phone_do/requests.js';
import { createStarter } from '../../../../web/desktop/sessions/start.js';
import { SessionModel } from '../../../../web/desktop/core/session_model.js';
import { newRecord, sessionName } from '../../../../web/desktop/core/records.js';
import { rootOf, shortName } from '../../../../web/desktop/core/paths.js';
import { setPlatform } from '../../../../web/shared/model.js';

setPlatform('linux');

// The page as the requests see it, around the real starter: `dirs` are the folders that exist,
// every back-end call is recorded, and roots added by a start would show in `roots`.
function fixture({ dirs = ['/w/app'], templates = [], past = [], records = [], activity = [], spawnFails = false } = {}) {
  const calls = [];
  const logs = [];
  const roots = ['/w'];
  const model = new SessionModel();
  for (const record of records) model.add(newRecord(record.id, record));
  let ids = 0;
  const invoke = async (name, args) => {
    calls.push([name, args]);
    if (name === 'path_is_dir') return dirs.includes(args.path);
    if (name === 'folder_status') return { git: true, trusted: true };
    if (name === 'session_spawn' && spawnFails) throw new Error('claude not found');
    return null;
  };
  const starter = createStarter({
    invoke,
    model,
    newRecord: (id, fields) => newRecord(id, fields),
    consoles: {
      ensure: () => ({ size: () => ({ cols: 80, rows: 24 }), notice: () => {} }),
      showOnly: () => {},
      dispose: () => {},
    },
    roots: () => roots,
    addRoot: (path) => roots.push(path),
    rootOf: (path) => rootOf(path, roots),
    sessionName,
    selectSession: (id) => (model.activeId = id),
    getPast: () => past,
    setPast: () => {},
    getTemplates: () => templates,
    setTemplates: () => {},
    saveSoon: () => {},
    renderAll: () => {},
    showNote: () => {},
    log: () => {},
    uuid: () => `0000000${++ids}-aaaa-bbbb-cccc-dddddddddddd`,
  });
  const ctx = {
    sessions: () => model.list(),
    session: (id) => model.get(id) ?? null,
    sessionName,
    templates: () => templates,
    checkFolder: starter.checkFolder,
    startNewSessions: starter.startNewSessions,
    renameDone: () => calls.push(['renderAll']),
    closeSession: starter.closeSession,
    selectSession: (id) => (model.activeId = id),
    openPastSession: starter.openPastSession,
    relist: (record) => model.add(record),
    startSession: starter.startSession,
    ended: new Map(),
    docsAdded: () => undefined,
    activity: (n) => activity.slice(0, n),
    shortName,
    call: invoke,
    log: (level, msg) => logs.push(`${level} ${msg}`),
  };
  const ask = (cmd, args = {}) => runPhoneRequest(ctx, cmd, args);
  const spawns = () => calls.filter(([name]) => name === 'session_spawn').map(([, args]) => args);
  return { ctx, ask, calls, logs, model, roots, spawns };
}

const S = 'aaaaaaaa-1111-2222-3333-444444444444';
const NEW = '00000001-aaaa-bbbb-cccc-dddddddddddd';

test('a start in a folder: mode and model before the prompt, "default" passes no mode, no workspace added', async () => {
  const cases = [
    [{ mode: 'plan', model: 'sonnet', name: 'nav' }, ['--session-id', NEW, '--name', 'nav', '--permission-mode', 'plan', '--model', 'sonnet', '--', 'fix it']],
    [{ mode: 'default', model: '', name: '' }, ['--session-id', NEW, '--', 'fix it']],
  ];
  for (const [given, args] of cases) {
    const f = fixture();
    const answer = await f.ask('start', { cwd: '/elsewhere/app', prompt: '  fix it ', ...given });
    assert.deepEqual(answer, { ok: true, result: { session: NEW } });
    assert.deepEqual(f.spawns(), [{ id: NEW, cwd: '/elsewhere/app', args, cols: 80, rows: 24 }]);
    assert.deepEqual(f.roots, ['/w'], 'a phone start adds no workspace');
    assert.equal(f.calls.some(([name]) => name === 'path_is_dir'), false, 'the host checked the folder');
  }
});

test('a start from a template: its folder, name, mode and model; the phone prompt first; the refusals', async () => {
  const templates = [
    { id: 't1', name: 'Nav', folder: '/w/app', prompt: 'template prompt', mode: 'acceptEdits', model: 'opus' },
    { id: 'gone', name: 'Gone', folder: '/w/deleted', prompt: 'x' },
    { id: 'tries', name: 'Tries', folder: '/w/app', prompt: '  ', tries: 2 },
  ];
  const f = fixture({ templates });
  assert.deepEqual(await f.ask('start', { template: 't1', prompt: ' ' }), { ok: true, result: { session: NEW } });
  assert.deepEqual(f.spawns()[0].args, ['--session-id', NEW, '--name', 'Nav', '--permission-mode', 'acceptEdits', '--model', 'opus', '--', 'template prompt']);
  await f.ask('start', { template: 't1', prompt: 'from the phone' });
  assert.equal(f.spawns()[1].args.at(-1), 'from the phone');
  assert.deepEqual(f.roots, ['/w']);

  const refusals = [
    [{ template: 'nope', prompt: '' }, 'That template is not on the computer any more.'],
    [{ template: 'gone', prompt: '' }, 'That folder does not exist.'],
    [{ template: 'tries', prompt: '' }, 'This template runs parallel tries and needs a first message.'],
    [{ prompt: 'no key' }, UNKNOWN_REQUEST],
  ];
  for (const [args, text] of refusals) assert.deepEqual(await f.ask('start', args), { ok: false, result: text }, args.template);
  assert.equal(f.spawns().length, 2);
});

test('templates are listed with their folders, summaries and whether they have a prompt', async () => {
  const f = fixture({
    templates: [
      { id: 'a', name: 'A', folder: '/w/app', prompt: 'go', mode: 'plan', tries: 3 },
      { id: 'b', name: 'B', folder: '/other', prompt: ' \n' },
    ],
  });
  assert.deepEqual((await f.ask('templates')).result, [
    { id: 'a', name: 'A', folder: '/w/app', summary: 'app, plan mode, 3 tries', prompt: true },
    { id: 'b', name: 'B', folder: '/other', summary: 'other', prompt: false },
  ]);
});

test('rename, end and resume need a listed (or past) session', async () => {
  const f = fixture({
    records: [{ id: S, cwd: '/w/app', name: 'old', status: 'idle', running: true }],
    past: [{ id: 'past-1', cwd: '/w/app', title: 'Earlier' }],
  });
  assert.deepEqual(await f.ask('rename', { session: 'other', name: 'x' }), {
    ok: false,
    result: 'That session is not open on the computer. Resume it first.',
  });
  assert.deepEqual(await f.ask('rename', { session: S, name: '  nav  ' }), { ok: true, result: { name: 'nav' } });
  assert.deepEqual(await f.ask('rename', { session: S, name: '' }), { ok: true, result: { name: 'app' } }, 'cleared: the fallback title');
  assert.equal(f.model.get(S).name, '');

  assert.deepEqual(await f.ask('resume', { session: 'past-1' }), { ok: true, result: { session: 'past-1' } });
  assert.ok(f.model.get('past-1'), 'a past session joins the list');
  assert.deepEqual(await f.ask('resume', { session: S }), { ok: true, result: { session: S } });
  assert.equal(f.model.activeId, S);
  assert.deepEqual(await f.ask('resume', { session: 'never' }), { ok: false, result: "That session is not on the computer's list any more." });
  assert.deepEqual(f.spawns().map(({ id, args }) => [id, args]), [['past-1', ['--resume', 'past-1']]], 'the running one is only shown');

  assert.deepEqual(await f.ask('end', { session: 'never', name: '' }), { ok: false, result: 'That session is not open on the computer.' });
  assert.deepEqual(await f.ask('end', { session: S, name: '' }), { ok: true, result: {} });
  assert.equal(f.model.get(S), undefined);
});

test('a resume answers once the session runs, and otherwise says why not', async () => {
  const running = { id: S, cwd: '/w/app', name: 'nav', status: 'idle', running: true, hasTranscript: true };
  const f = fixture({ records: [running] });
  // Ended from the phone a moment ago: it runs nowhere, so it starts at once and keeps its name.
  assert.deepEqual(await f.ask('end', { session: S, name: '' }), { ok: true, result: {} });
  assert.deepEqual(await f.ask('resume', { session: S }), { ok: true, result: { session: S } });
  assert.deepEqual(f.spawns().map(({ args }) => args), [['--resume', S]]);
  assert.equal(f.model.get(S).name, 'nav');
  assert.equal(f.model.get(S).running, true);
  assert.equal(f.model.activeId, S);

  // Active in the last minutes, and not ended here: it may be open in a terminal.
  const recent = fixture({ past: [{ id: 'past-1', cwd: '/w/app', title: 'Earlier', modified_ms: Date.now() }] });
  assert.deepEqual(await recent.ask('resume', { session: 'past-1' }), { ok: false, result: RUNNING_ELSEWHERE });
  assert.deepEqual(recent.spawns(), []);

  const failing = fixture({ spawnFails: true, past: [{ id: 'past-1', cwd: '/w/app', title: 'Earlier' }] });
  assert.deepEqual(await failing.ask('resume', { session: 'past-1' }), { ok: false, result: NOT_STARTED });
});

test('docs scope and the newest 150 Activity entries, with the folder\'s short name and listed sessions only', async () => {
  const activity = Array.from({ length: 160 }, (_, i) => ({ t: 1000 - i, kind: 'done', text: `e${i}`, cwd: i === 0 ? '/w/app/' : '', sid: i === 0 ? S : 'gone' }));
  const f = fixture({ records: [{ id: S, cwd: '/w/app' }], activity });
  assert.deepEqual((await f.ask('docs_scope')).result, { sessions: [{ id: S, cwd: '/w/app' }], added: [] });
  const entries = (await f.ask('activity')).result;
  assert.equal(entries.length, 150);
  assert.deepEqual(entries.slice(0, 2), [
    { t: 1000, kind: 'done', text: 'e0', where: 'app', sid: S },
    { t: 999, kind: 'done', text: 'e1', where: '', sid: '' },
  ]);
});

test('phone-do is answered with phone_done; unknown words and missing keys get the one sentence', async () => {
  const f = fixture({ records: [{ id: S, cwd: '/w/app' }] });
  const answers = () => f.calls.filter(([name]) => name === 'phone_done').map(([, args]) => args);
  await answerPhoneDo(f.ctx, { id: 7, cmd: 'rename', args: { session: S, name: 'x' } });
  await answerPhoneDo(f.ctx, { id: 8, cmd: 'shutdown', args: {} });
  await answerPhoneDo(f.ctx, { id: 9, cmd: 'rename', args: null });
  await answerPhoneDo(f.ctx, { id: 10, cmd: 'toString', args: {} });
  assert.deepEqual(answers(), [
    { id: 7, ok: true, result: { name: 'x' } },
    { id: 8, ok: false, result: UNKNOWN_REQUEST },
    { id: 9, ok: false, result: UNKNOWN_REQUEST },
    { id: 10, ok: false, result: UNKNOWN_REQUEST },
  ]);
  assert.deepEqual(f.logs, ['warn phone: shutdown failed', 'warn phone: rename failed', 'warn phone: toString failed']);

  f.ctx.call = async () => {
    throw 'phone_done failed';
  };
  await answerPhoneDo(f.ctx, { id: 11, cmd: 'docs_scope', args: {} });
});
