// The session page's state and rules without a page: the chat held, the drafts, the console's
// life, the ask card's choices, and what the page shows for a row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ChatStore, chatItems, rowMoved } from '../../../web/phone/session/chat_model.js';
import { Drafts, canAddPhoto } from '../../../web/phone/session/compose_model.js';
import { ConsoleLife, consoleEventOf } from '../../../web/phone/session/console_model.js';
import { AskState, CHOOSE_EACH, openForm, askButtons, waitingNote } from '../../../web/phone/session/ask_model.js';
import { bottomOf, chipsOf, endQuestion, rowOf, subLine } from '../../../web/phone/session/model.js';

// An app whose `chat` answers wait until the test settles them, in the order they were asked.
function fakeApp({ on = true } = {}) {
  const asked = [];
  const app = {
    on,
    renders: 0,
    asked,
    isOn: () => app.on,
    render: () => app.renders++,
    call: (cmd, args) =>
      new Promise((resolve, reject) => {
        asked.push({ cmd, args, resolve, reject });
      }),
  };
  return app;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the chat: one read at a time, an answer for a session left lands in its own record, a failure is not read again by itself', async () => {
  const store = new ChatStore();
  const app = fakeApp();
  store.read('a', app);
  store.read('a', app);
  assert.equal(app.asked.length, 1, 'a second read waits for the first');
  assert.deepEqual(app.asked[0].args, { session: 'a', limit: 40 });
  const recordOfA = store.of('a');

  store.read('b', app);
  assert.equal(store.of('a'), null);
  app.asked[0].resolve({ msgs: [{ who: 'you', text: 'late' }], more: true });
  await settle();
  assert.deepEqual(store.of('b').msgs, null, "a's answer is not b's");
  assert.deepEqual(recordOfA.msgs, [{ who: 'you', text: 'late' }]);
  assert.equal(app.renders, 1);

  app.asked[1].reject(new Error('The transcript could not be read.'));
  await settle();
  assert.equal(store.of('b').error, 'The transcript could not be read.');
  assert.equal(store.wants('b'), false, 'a failed read shows its error instead of reading at every draw');
  assert.equal(store.wants('a'), true);

  store.readEarlier('b', app);
  assert.deepEqual(app.asked[2].args, { session: 'b', limit: 80 });
  app.asked[2].resolve({ msgs: [] });
  await settle();
  assert.deepEqual([store.firstShown('b'), store.firstShown('b')], [true, false], 'the chat starts at its end once');

  const off = fakeApp({ on: false });
  store.read('c', off);
  assert.equal(off.asked.length, 0, 'nothing is read while not connected');
  assert.equal(store.wants('c'), true);
});

test('the chat: what it shows for each state of its record', () => {
  const said = { msgs: [{ who: 'you', text: 'hi' }], more: false, error: '' };
  const kinds = (input) => chatItems({ pc: 'box', on: true, ...input }).map((item) => (item.text ? `${item.kind}:${item.text}` : item.kind));
  const cases = [
    [{ held: null }, ['note:Reading the conversation…']],
    [{ held: null, on: false }, ['note:Not connected to box.']],
    [{ held: { msgs: null, error: 'gone', more: true } }, ['earlier', 'error:gone']],
    [{ held: { msgs: [] } }, ['note:Nothing has been said in this session yet.']],
    [{ held: { msgs: [] }, pending: { text: '2 photos' } }, ['pending:2 photos']],
    [{ held: said, row: { status: 'starting', msg: '' } }, ['message', 'working:working']],
    [{ held: said, row: { status: 'working', msg: 'Reading' } }, ['message', 'working:Reading']],
    [{ held: said, row: { status: 'needs' } }, ['message']],
  ];
  for (const [input, expected] of cases) assert.deepEqual(kinds(input), expected, JSON.stringify(input));
  const row = { at: 1, status: 'working' };
  assert.deepEqual(
    [rowMoved(row, { ...row }), rowMoved(row, { ...row, at: 2 }), rowMoved(row, { ...row, status: 'done' }), rowMoved(undefined, row), rowMoved(row, undefined)],
    [false, true, true, false, false],
  );
});

test('drafts: text and photos per session; a message sent leaves its bubble and clears only its own draft', () => {
  const drafts = new Drafts();
  drafts.setText('a', 'for a');
  drafts.setText('b', 'for b');
  drafts.photos('a').push({ path: '/p1.jpg', thumb: 't' });
  drafts.sent('a', '  ', 1, 100000);
  assert.deepEqual([drafts.text('a'), drafts.photos('a'), drafts.text('b')], ['', [], 'for b']);
  assert.deepEqual(drafts.pendingIn('a', [], 101000), { session: 'a', text: '1 photo', at: 100000 });
  assert.equal(drafts.pendingIn('b', [], 101000), null);
  assert.equal(drafts.pendingIn('a', [{ who: 'you', ms: 99000 }], 101000), null, 'the conversation holds it now');
  assert.deepEqual([canAddPhoto(3, false, true), canAddPhoto(4, false, true), canAddPhoto(0, true, true), canAddPhoto(0, false, false)], [true, false, false, false]);
});

test("the console's life: an open answered after the tab closed, reopened or was left is dropped", () => {
  const life = new ConsoleLife();
  assert.deepEqual(life.drawn(true, false), { dispose: false, open: false }, 'not while off');
  assert.deepEqual(life.drawn(true, true), { dispose: false, open: true });
  const first = life.begin();
  assert.deepEqual(life.drawn(true, true), { dispose: false, open: false }, 'one open at a time');
  assert.deepEqual(life.drawn(false, true), { dispose: true, open: false }, 'the session stopped');
  assert.equal(life.isCurrent(first), false);
  assert.deepEqual(life.drawn(false, true), { dispose: false, open: false });

  const second = life.begin();
  life.failed();
  assert.deepEqual(life.drawn(true, true), { dispose: false, open: false }, 'a failed open waits for a reopen');
  life.fitted = true;
  assert.equal(life.reopen(), true);
  assert.deepEqual([life.isCurrent(second), life.fitted, life.state], [false, false, 'closed']);

  const third = life.begin();
  life.leave();
  assert.equal(life.isCurrent(third), false);
  assert.equal(life.reopen(), false, 'a tab left stays closed');

  const cases = [
    [{ ev: 'size', id: 'c1' }, 'size'],
    [{ ev: 'size', id: 'other' }, null],
    [{ ev: 'behind' }, 'behind'],
    [{ ev: 'exit', id: 'c1' }, 'exit'],
    [{ ev: 'sessions', id: 'c1' }, null],
  ];
  for (const [message, event] of cases) assert.equal(consoleEventOf(message, 'c1'), event, JSON.stringify(message));
});

test('the ask card: choices and form kept for one ask, a single question answered at a tap', () => {
  const single = { id: 1, kind: 'question', questions: [{ question: 'Q', options: [{ label: 'A' }] }] };
  const multi = { id: 2, kind: 'question', questions: [{ question: 'Q1', multiSelect: true }, { question: 'Q2' }] };
  const state = new AskState();
  state.follow(single);
  assert.deepEqual(state.tapOption(single, single.questions[0], 'A'), { Q: 'A' });

  state.follow(multi);
  assert.equal(state.tapOption(multi, multi.questions[0], 'x'), null);
  assert.equal(state.isChosen(multi.questions[0], 'x'), true);
  assert.equal(state.answers(multi), null);
  assert.equal(state.error, CHOOSE_EACH);
  state.follow({ ...multi });
  assert.equal(state.isChosen(multi.questions[0], 'x'), true, 'the same ask again keeps its choices');
  state.follow({ ...multi, id: 3 });
  assert.deepEqual([state.isChosen(multi.questions[0], 'x'), state.error], [false, ''], 'another ask starts afresh');

  const permission = { id: 4, kind: 'permission', always: true };
  state.follow(permission);
  state.form = 'deny';
  assert.equal(openForm(state, askButtons(permission, 'reply')).send, 'Refuse');
  assert.equal(openForm(state, askButtons(permission, 'view')), null, 'no form where No is not offered');
  assert.deepEqual([waitingNote('view', true), waitingNote('reply', true), waitingNote('full', false)], ['view', 'keys', 'not running']);
});

test('the session page: the row shown, its line, its chips, the bottom of the page', () => {
  const running = { id: 's', name: 'Fix', ws: 'Work', folder: 'app', status: 'working', running: true, mode: 'plan', ctx: 130.4, bg: '1 shell' };
  const earlier = { id: 'e', status: 'suspended', running: false };
  assert.deepEqual(rowOf('s', [running], [earlier]), { listed: running, row: running });
  assert.deepEqual(rowOf('e', [running], [earlier]), { listed: undefined, row: earlier });
  assert.equal(subLine(running), 'Work / app · working · 1 shell');
  assert.equal(subLine(undefined), "not in the computer's list");
  assert.deepEqual(chipsOf(running), [{ text: 'plan mode' }, { gauge: 100, text: '130%' }]);
  assert.deepEqual(chipsOf({ ctx: -3 }), [{ gauge: 0, text: '-3%' }]);
  const cases = [
    ['full', running, 'chat', 'chat'],
    ['reply', running, 'console', 'console'],
    ['full', running, 'changes', 'tabs'],
    ['view', running, 'chat', 'tabs'],
    ['full', earlier, 'chat', 'tabs'],
    ['full', undefined, 'console', 'tabs'],
  ];
  for (const [level, row, tab, bottom] of cases) assert.equal(bottomOf(level, row, tab), bottom, JSON.stringify([level, row?.id, tab]));
  assert.match(endQuestion(running), /^End "Fix" on the computer\?/);
  assert.equal(endQuestion(earlier), null, 'removing an ended one asks nothing');
});
