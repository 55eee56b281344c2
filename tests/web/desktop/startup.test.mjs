import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createPage } from '../../../web/desktop/core/page.js';
import { createEventGate } from '../../../web/desktop/core/event_gate.js';
import { startPage } from '../../../web/desktop/core/startup.js';

// Just enough of a document for the page core to start and stop: elements by id.
function fakeDocument() {
  const elements = new Map();
  const element = () => ({ hidden: true, textContent: '', innerHTML: '', style: { setProperty() {} }, dataset: {} });
  return {
    title: 'Tallowbrook',
    documentElement: element(),
    getElementById(id) {
      if (!elements.has(id)) elements.set(id, element());
      return elements.get(id);
    },
    hasFocus: () => false,
    visibilityState: 'hidden',
  };
}

// A back end whose commands answer from `answers` (a function throws its text).
function fakeBackend(answers) {
  const logs = [];
  const listeners = new Set();
  return {
    logs,
    listeners,
    listen: (name, fn) => {
      const entry = { name, fn };
      listeners.add(entry);
      return () => listeners.delete(entry);
    },
    call: async (name) => {
      const answer = answers[name];
      if (answer === undefined) throw `Command ${name} not found`;
      if (typeof answer === 'function') return answer();
      return answer;
    },
    log: (level, msg) => logs.push(`${level} ${msg}`),
    setWindowTheme: async () => {},
  };
}

const fail = (text) => () => {
  throw text;
};

test('a failing start-up read stops the page and shows its error in the empty state', async () => {
  const app = { version: '1.0.0', os: 'linux', claude: '/usr/bin/claude' };
  const cases = [
    [{ app_info: fail('no facts') }, 'Tallowbrook could not start: reading the application facts failed - no facts', 'error start-up stopped: app_info: no facts'],
    [{ app_info: app, store_load: fail('state.json: permission denied') }, 'Tallowbrook could not start: loading the saved state failed - state.json: permission denied', 'error start-up stopped: store_load: state.json: permission denied'],
    [{ app_info: app, store_load: null, sessions_running: fail('lock poisoned') }, 'Tallowbrook could not start: reading the running consoles failed - lock poisoned', 'error start-up stopped: sessions_running: lock poisoned'],
  ];
  for (const [answers, shown, logged] of cases) {
    const doc = fakeDocument();
    const backend = fakeBackend(answers);
    const page = createPage({ doc, win: {}, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
    assert.equal(await startPage(page), false);
    assert.equal(doc.getElementById('emptyError').textContent, shown);
    assert.equal(doc.getElementById('emptyError').hidden, false);
    assert.equal(doc.getElementById('empty').hidden, false);
    assert.deepEqual(backend.logs, ['info ui starting', logged]);
    assert.equal(backend.listeners.size, 0, 'a stopped page listens to nothing');
  }
});

test('the page listens from its first moment: what comes while it is built waits and comes in order', async () => {
  let answerFacts;
  const backend = fakeBackend({ app_info: () => new Promise((resolve, reject) => (answerFacts = reject)) });
  const page = createPage({ doc: fakeDocument(), win: {}, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
  const starting = startPage(page);
  assert.ok(backend.listeners.size > 0, 'listening before the first read is answered');
  assert.ok([...backend.listeners].some((entry) => entry.name === 'hook-event'));
  answerFacts('gone');
  assert.equal(await starting, false);

  const handled = [];
  const gate = createEventGate((name, payload) => {
    handled.push(`${name}:${payload}`);
    if (payload === 1) gate.push('b', 'pushed while handling');
  });
  gate.push('a', 1);
  gate.push('a', 2);
  assert.deepEqual(handled, []);
  gate.open();
  gate.push('a', 3);
  assert.deepEqual(handled, ['a:1', 'a:2', 'b:pushed while handling', 'a:3']);
  gate.close();
  gate.push('a', 4);
  gate.open();
  assert.equal(handled.length, 4, 'nothing passes a closed gate');
});

test('a storm of render requests draws once per frame, and once by the timer where frames stop', () => {
  const frames = [];
  const timeouts = [];
  const win = { requestAnimationFrame: (fn) => frames.push(fn) };
  const timers = { setTimeout: (fn) => timeouts.push(fn), clearTimeout() {} };
  const page = createPage({ doc: fakeDocument(), win, backend: fakeBackend({}), timers });
  let drawn = 0;
  page.renderAll = () => drawn++;
  for (let i = 0; i < 1000; i++) page.renderSoon();
  assert.equal(drawn, 0);
  frames.shift()();
  timeouts.shift()(); // the stand-in of the same request finds nothing left to draw
  assert.equal(drawn, 1);
  page.renderSoon(); // a hidden window: no frame comes, the timer draws
  timeouts.shift()();
  assert.equal(drawn, 2);
});

test('the three reads the page cannot start without are asked at once, and the window gets its look once the stored document is read', async () => {
  const asked = [];
  let release;
  const facts = new Promise((resolve) => (release = resolve));
  const backend = fakeBackend({ store_load: null, sessions_running: fail('lock poisoned') });
  const call = backend.call;
  backend.call = (name, args) => {
    asked.push(name);
    return name === 'app_info' ? facts : call(name, args);
  };
  backend.setWindowTheme = async () => asked.push('theme');
  const page = createPage({ doc: fakeDocument(), win: {}, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
  const started = startPage(page);
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(asked.slice(0, 3), ['app_info', 'store_load', 'sessions_running']);
  release({ version: '1.0.0', os: 'linux', claude: '/usr/bin/claude' });
  assert.equal(await started, false);
  assert.deepEqual(asked.slice(3), ['theme']);
});

test('a storm of turn updates reads a session turns once at a time, with one read after for what came meanwhile', async () => {
  const asked = [];
  const answers = [];
  const backend = fakeBackend({});
  backend.call = (name, args) => {
    asked.push(`${name} ${args.session}`);
    return new Promise((resolve) => answers.push(resolve));
  };
  const page = createPage({ doc: fakeDocument(), win: {}, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
  page.sessions.replaceAll([{ id: 's', cwd: '/w' }], null);
  let emitted = 0;
  page.on('turns', () => emitted++);
  for (let i = 0; i < 20; i++) page.loadTurns('s');
  page.loadTurns('t');
  assert.deepEqual(asked, ['turns_list s', 'turns_list t']);
  answers.shift()([{ id: 'old' }]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(asked, ['turns_list s', 'turns_list t', 'turns_list s']);
  answers.pop()([{ id: 'new' }]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(page.sessions.memo('s').turns, [{ id: 'new' }]);
  assert.equal(emitted, 1);
});
