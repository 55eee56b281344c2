import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SessionModel } from '../../../../web/desktop/core/session_model.js';
import { newRecord } from '../../../../web/desktop/core/records.js';
import { createGuards } from '../../../../web/desktop/notify/guards.js';
import { createLastReply } from '../../../../web/desktop/notify/last_reply.js';
import {
  budgetDue,
  guardReason,
  isPresent,
  jobRunNotice,
  moneyText,
  phoneOnlyKind,
  sameFilePartner,
} from '../../../../web/desktop/notify/rules.js';

test('money texts', () => {
  const cases = [[0, '$0'], [-3, '$0'], [NaN, '$0'], [0.004, '$0.00'], [7, '$7.00'], [99.994, '$99.99'], [100, '$100'], [1234.4, '$1,234'], [1234567.5, '$1,234,568']];
  for (const [amount, text] of cases) assert.equal(moneyText(amount), text, String(amount));
});

test('presence needs the focus and an input under two minutes old', () => {
  assert.equal(isPresent(true, 1000, 1000 + 119999), true);
  assert.equal(isPresent(true, 1000, 1000 + 120000), false);
  assert.equal(isPresent(false, 1000, 1001), false);
});

test('phones hear only of what the desktop was not told, while the user is away', () => {
  const outcome = (name, notify, becameNeeds = false) => ({ name, step: { notify }, becameNeeds });
  const cases = [
    [outcome('PermissionRequest', 'needs', true), false, null],
    [outcome('PermissionRequest', null, true), false, 'needs'],
    [outcome('PermissionRequest', null, true), true, null],
    [outcome('Stop', null), false, 'done'],
    [outcome('PreToolUse', null), false, null],
  ];
  for (const [given, present, kind] of cases) assert.equal(phoneOnlyKind(given, present), kind, JSON.stringify(given));
});

test('guard reasons: the cost first, limits of 0 are off, no cost test before a start cost is known', () => {
  const cases = [
    [{ tools: 500, startCost: 0, cost: 1 }, {}, ''],
    [{ tools: 501, startCost: 0, cost: 1 }, {}, 'this turn has made 501 tool calls (limit 500)'],
    [{ tools: 4, startCost: 2, cost: 3 }, { guardTools: 3 }, 'this turn has made 4 tool calls (limit 3)'],
    [{ tools: 3, startCost: 2, cost: 3 }, { guardTools: 3 }, ''],
    [{ tools: 4, startCost: 10, cost: 70.5 }, { guardTools: 3 }, 'this turn has cost $60.50 (limit $50)'],
    [{ tools: 1, startCost: null, cost: 80 }, {}, ''],
    [{ tools: 9999, startCost: 0, cost: 9999 }, { guardTools: 0, guardCost: 0 }, ''],
    [{ tools: 1, startCost: 5, cost: 4 }, { guardCost: '' }, ''],
  ];
  for (const [counters, settings, reason] of cases) assert.equal(guardReason(counters, settings), reason, JSON.stringify([counters, settings]));
});

test('the budget alerts once a day, again after the budget changed', () => {
  const report = { days: [{ day: '2026-03-01', cost: 1 }, { day: '2026-03-02', cost: 7 }], today: 7 };
  assert.equal(budgetDue(report, 5, undefined), '2026-03-02');
  assert.equal(budgetDue(report, 5, '2026-03-02'), null);
  assert.equal(budgetDue(report, 8, undefined), null);
  assert.equal(budgetDue(report, 0, undefined), null);
  assert.equal(budgetDue({ days: [], today: 7 }, 5, undefined), null);
});

test('same-file partners are other live sessions within half an hour', () => {
  const now = 10_000_000;
  const edited = (id, fields, ms) => ({ record: { id, ...fields }, edits: new Map([['/w/a.txt', ms]]) });
  const others = [
    edited('self', { running: true }, now),
    edited('gone', { external: true, status: 'exited' }, now),
    edited('old', { running: true }, now - 1_800_001),
    edited('term', { external: true, status: 'working' }, now - 1_800_000),
  ];
  assert.equal(sameFilePartner('self', '/w/a.txt', others, now)?.id, 'term');
  assert.equal(sameFilePartner('self', '/w/b.txt', others, now), null);
});

test('job runs: notify "never" and "attention" keep a good run quiet', () => {
  const run = (status) => ({ job_id: 'j1', job_name: 'Nightly', status, summary: status === 'ok' ? '' : 'tests fail' });
  const ok = jobRunNotice(run('ok'), { notify: 'attention', folder: '/w' });
  assert.deepEqual(ok.activity, { kind: 'job-ok', text: 'Nightly: ok', folder: '/w' });
  assert.equal(ok.toast, null);
  const failed = jobRunNotice(run('timeout'), { notify: 'attention' });
  assert.deepEqual(failed.toast, { title: '⚠ Nightly: timed out', body: 'tests fail', session: 'job:j1' });
  assert.equal(failed.activity.kind, 'job-error');
  assert.equal(jobRunNotice(run('attention'), undefined).toast.title, '⚠ Nightly: needs attention');
  assert.equal(jobRunNotice(run('ok'), undefined).toast.title, '⏱ Nightly: ok');
  assert.equal(jobRunNotice(run('error'), { notify: 'never' }).toast, null);
});

// The page core as the guards see it: records, memos, usage rows, and what they tell.
function fakePage(settings = {}) {
  const told = { toasts: [], attention: [], activity: [], writes: [], logs: [] };
  const usage = new Map();
  const page = {
    sessions: new SessionModel(),
    state: { settings },
    sessionName: (record) => (typeof record === 'string' ? page.sessions.get(record) : record)?.name ?? '',
    log: (level, text) => told.logs.push(text),
    call: async (name, args) => told.writes.push([name, args]),
    consoles: { notice: () => {} },
    renderAll() {},
    saveSoon() {},
  };
  const guards = createGuards(page, {
    toast: (title, body, session) => told.toasts.push({ title, body, session }),
    attention: (critical) => told.attention.push(critical),
    activity: (...entry) => told.activity.push(entry),
    usageRow: (id) => usage.get(id) ?? null,
  });
  const add = (id, name, fields = {}) => {
    const record = newRecord(id, { name, status: 'working', running: true, ...fields });
    page.sessions.replaceAll([...page.sessions.list(), record], null);
    return page.sessions.get(id);
  };
  return { page, guards, told, usage, add };
}

test('the runaway guard trips on the tool count once, and interrupts when asked', () => {
  const { guards, told, add } = fakePage({ guardTools: 3, guardStop: true });
  const record = add('s1', 'Fix nav');
  guards.start(record);
  for (let i = 0; i < 5; i++) guards.count(record);
  assert.equal(record.runaway, 'this turn has made 4 tool calls (limit 3)');
  assert.deepEqual(told.toasts, [
    { title: 'Fix nav may be running away', body: 'this turn has made 4 tool calls (limit 3). It was interrupted.', session: 's1' },
  ]);
  assert.deepEqual(told.writes, [['session_write', { id: 's1', data: '\x1b' }]]);
  assert.deepEqual(told.logs, ['guard s1 tripped (interrupted)']);
});

test('a resumed session whose cost row comes after the prompt does not trip on its history', () => {
  const { guards, told, usage, add } = fakePage({ guardCost: 5 });
  const record = add('s2', 'Old work');
  guards.start(record);
  usage.set('s2', { session: 's2', cost: 80 });
  guards.checkAll();
  assert.equal(record.runaway, undefined);
  usage.set('s2', { session: 's2', cost: 86 });
  guards.checkAll();
  assert.equal(record.runaway, 'this turn has cost $6.00 (limit $5)');
  assert.equal(told.toasts.length, 1);
});

test('two live sessions on one file alert once per pair and file', () => {
  const { guards, told, add } = fakePage({});
  const a = add('aaaaaaaa-1', 'Alpha');
  const b = add('bbbbbbbb-2', 'Beta', { running: false, external: true });
  guards.sameFile(a, '/w/src/App.js');
  assert.equal(told.toasts.length, 0);
  guards.sameFile(b, '/w/src/App.js');
  assert.equal(a.collide, 'Beta: App.js');
  assert.equal(b.collide, 'Alpha: App.js');
  guards.sameFile(a, '/w/src/App.js');
  guards.sameFile(b, '/w/src/App.js');
  assert.deepEqual(told.toasts, [
    { title: 'Two sessions are editing App.js', body: 'Beta and Alpha both changed it in the last half hour - the later write wins.', session: 'bbbbbbbb-2' },
  ]);
  assert.deepEqual(told.logs, ['collision bbbbbbbb / aaaaaaaa']);
  guards.sameFile(a, '/w/src/other.js');
  guards.sameFile(b, '/w/src/other.js');
  assert.equal(told.toasts.length, 2);
  assert.equal(told.activity.length, 2);
});

test('notifyNeeds off: a same-file pairing is only an activity entry', () => {
  const { guards, told, add } = fakePage({ notifyNeeds: false });
  const a = add('a', 'A');
  const b = add('b', 'B');
  guards.sameFile(a, '/w/x');
  guards.sameFile(b, '/w/x');
  assert.equal(told.activity.length, 1);
  assert.deepEqual([told.toasts, told.attention], [[], []]);
});

test('the last reply is retried until a new one arrives, and an old one is not used again', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const answers = ['', 'done it', 'done it', 'done it', 'next one'];
  const calls = [];
  const reply = createLastReply({
    call: async (name, args) => {
      calls.push(args.path);
      return answers.shift() ?? '';
    },
    timers: globalThis,
  });
  const run = async (promise) => {
    let result;
    promise.then((value) => (result = value));
    while (result === undefined) {
      t.mock.timers.tick(100);
      await new Promise((resolve) => setImmediate(resolve));
    }
    return result;
  };
  assert.equal(await run(reply.fetch('s', '/t.jsonl')), 'done it');
  assert.equal(calls.length, 2);
  assert.equal(await run(reply.fetch('s', '/t.jsonl')), 'next one');
  assert.equal(calls.length, 5);
  // A Stop without a transcript: asked once, not eight times.
  assert.equal(await run(reply.fetch('s', '')), '');
  assert.equal(calls.length, 6);
});

test('a burst of finished turns polls each session once, and that poll answers for the newest turn', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const calls = [];
  const reply = createLastReply({
    call: async (name, args) => {
      calls.push(args.path);
      return calls.filter((path) => path === args.path).length < 3 ? '' : 'the reply';
    },
    timers: globalThis,
  });
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  let first;
  reply.fetch('s', '/s.jsonl').then((text) => (first = text));
  // Each newer turn is told to the poll under way: no fetch of its own, and no read while they come.
  for (let i = 0; i < 50; i++) {
    t.mock.timers.tick(10);
    await settle();
    assert.equal(reply.fetch('s', '/s.jsonl'), null);
  }
  assert.deepEqual(calls, [], 'the transcript is not read while newer turns keep coming');
  const other = reply.fetch('o', '/o.jsonl');
  while (first === undefined) {
    t.mock.timers.tick(100);
    await settle();
  }
  assert.equal(first, 'the reply');
  assert.equal(calls.filter((path) => path === '/s.jsonl').length, 3);
  assert.equal(await other, 'the reply', 'another session polls on its own');
  // The poll is over: the next turn polls anew.
  assert.notEqual(reply.fetch('s', '/s.jsonl'), null);
});
