import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createBackend } from '../../../web/desktop/core/backend.js';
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

test('the answers served inside the page are read there, not asked: the first frame is drawn at once, and a failed one stops the page as an asked one does', async () => {
  const facts = { ok: true, result: { version: '1.0.0', os: 'linux', claude: '/usr/bin/claude' } };
  const served = (store) => JSON.stringify({ app_info: facts, store_load: store, sessions_running: { ok: true, result: [] } });

  const drawn = forgivingDocument();
  drawn.getElementById('tb-start').textContent = served({ ok: true, result: null });
  const quiet = fakeBackend({});
  const page = createPage({ doc: drawn, win: frameWindow(), backend: quiet, timers: { setTimeout: () => 0, clearTimeout() {} } });
  let rendered = false;
  page.registerPane({ id: 'first', build: () => (page.on('render', () => (rendered = true)), {}) });
  startPage(page).catch(() => {});
  assert.equal(rendered, true, 'drawn before the page script ends');
  assert.equal(quiet.logs.some((line) => line.includes('not found')), false);

  const stopped = fakeDocument();
  stopped.getElementById('tb-start').textContent = served({ ok: false, error: 'state.json: permission denied' });
  const backend = fakeBackend({});
  const failing = createPage({ doc: stopped, win: {}, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
  assert.equal(await startPage(failing), false);
  assert.equal(stopped.getElementById('emptyError').textContent, 'Tallowbrook could not start: loading the saved state failed - state.json: permission denied');
  assert.deepEqual(backend.logs, ['info ui starting', 'error start-up stopped: store_load: state.json: permission denied']);
});

test('served without the slow answers, the page asks for them; one that keeps it waiting is named in the empty state until all have come', async () => {
  const later = [];
  const timers = { setTimeout: (fn, ms) => later.push({ fn, ms }) - 1, clearTimeout: (id) => (later[id].fn = null) };
  const waitTimer = () => later.find((timer) => timer.ms === 5000);
  const answers = {};
  const backend = fakeBackend({
    store_load: () => new Promise((resolve) => (answers.store = resolve)),
    sessions_running: () => new Promise((resolve) => (answers.running = resolve)),
  });
  const doc = forgivingDocument();
  doc.getElementById('tb-start').textContent = JSON.stringify({ app_info: { ok: true, result: { version: '1.0.0', os: 'linux', claude: '/c' } } });
  const page = createPage({ doc, win: frameWindow(), backend, timers });
  const started = startPage(page).catch(() => {});
  const line = doc.getElementById('emptyError');
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(line.hidden, true, 'nothing said before its time');

  waitTimer().fn();
  assert.equal(line.hidden, false);
  assert.equal(line.textContent, 'Tallowbrook is waiting: loading the saved state has not answered in 5 seconds - the data folder may not be answering.');
  assert.ok(backend.logs.includes('warn start-up waits for store_load'));
  answers.store(null);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(line.textContent, 'Tallowbrook is waiting: reading the running consoles has not answered in 5 seconds - the data folder may not be answering.');
  answers.running([]);
  await started;
  assert.equal(line.hidden, true, 'all came: the page goes on');
  assert.equal(backend.logs.some((entry) => entry.includes('not found')), false, 'the served answer was not asked again');
});

test('a start-up that stops while it is told to wait keeps its error, whatever answers after', async () => {
  const later = [];
  const timers = { setTimeout: (fn, ms) => later.push({ fn, ms }) - 1, clearTimeout: (id) => (later[id].fn = null) };
  const answers = {};
  const backend = fakeBackend({
    app_info: { version: '1.0.0', os: 'linux', claude: '/c' },
    store_load: () => new Promise((resolve, reject) => (answers.store = reject)),
    sessions_running: () => new Promise((resolve) => (answers.running = resolve)),
  });
  const doc = fakeDocument();
  const started = startPage(createPage({ doc, win: {}, backend, timers }));
  await new Promise((resolve) => setImmediate(resolve));
  later.find((timer) => timer.ms === 5000).fn();
  answers.store('state.json: permission denied');
  assert.equal(await started, false);
  answers.running([]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(doc.getElementById('emptyError').textContent, 'Tallowbrook could not start: loading the saved state failed - state.json: permission denied');
  assert.equal(doc.getElementById('emptyError').hidden, false);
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

test('a storm draws at most every 100 ms: the first request on the next frame, the rest once that time has passed', (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: 1000 });
  const frames = [];
  const timeouts = [];
  const win = { requestAnimationFrame: (fn) => frames.push(fn) };
  const timers = { setTimeout: (fn, ms) => timeouts.push({ fn, ms }), clearTimeout() {} };
  const page = createPage({ doc: forgivingDocument(), win, backend: fakeBackend({}), timers });
  let drawn = 0;
  page.on('render', () => drawn++);
  page.renderSoon();
  frames.shift()();
  timeouts.length = 0; // the frame's stand-in
  assert.equal(drawn, 1);
  t.mock.timers.setTime(1030);
  for (let i = 0; i < 100; i++) page.renderSoon();
  assert.deepEqual([frames.length, timeouts.map((timer) => timer.ms)], [0, [70]], 'one drawing waits for its time');
  timeouts.shift().fn();
  assert.equal(drawn, 2);
  t.mock.timers.setTime(1500);
  page.renderSoon();
  assert.equal(frames.length, 1, 'after a quiet while the next frame draws');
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

test('a recorded turn reads the turns of the session in view only; another session drops its list until it is selected', async () => {
  const asked = [];
  const backend = fakeBackend({});
  backend.call = async (name, args) => (asked.push(`${name} ${args.session}`), [{ id: `${args.session} turn` }]);
  const page = createPage({ doc: fakeDocument(), win: {}, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
  page.sessions.replaceAll([{ id: 'seen', cwd: '/w' }, { id: 'other', cwd: '/w' }], 'seen');
  page.sessions.memo('other').turns = [{ id: 'stale' }];
  for (let i = 0; i < 50; i++) page.turnsChanged('other');
  page.turnsChanged('seen');
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(asked, ['turns_list seen']);
  assert.equal(page.sessions.memo('other').turns, undefined, 'read again once it is selected');
  assert.deepEqual(page.sessions.memo('seen').turns, [{ id: 'seen turn' }]);
});

// A document where every element takes whatever the page core does to it.
function forgivingDocument() {
  const doc = fakeDocument();
  const getElementById = doc.getElementById;
  const made = [];
  const dress = (element) =>
    Object.assign(element, {
      addEventListener() {},
      appendChild(child) {
        (element.children ??= []).push(child);
      },
      classList: { toggle() {}, add() {}, remove() {} },
      querySelector: () => null,
      querySelectorAll: () => [],
      remove() {},
    });
  doc.getElementById = (id) => {
    const element = getElementById(id);
    return element.addEventListener ? element : dress(element);
  };
  doc.createElement = (tag) => {
    const element = dress({ tag, hidden: false, textContent: '', style: { setProperty() {} }, dataset: {} });
    made.push(element);
    return element;
  };
  doc.querySelector = () => null;
  return doc;
}

function frameWindow() {
  const frames = [];
  return {
    frames,
    setTimeout: () => 0,
    clearTimeout() {},
    setInterval: () => 0,
    requestAnimationFrame: (fn) => frames.push(fn),
    addEventListener() {},
  };
}

test('the first frame is drawn before the other panes load; what the user asks meanwhile runs once they are built', async () => {
  const app = { version: '1.0.0', os: 'linux', claude: '/usr/bin/claude' };
  const stored = { version: 1, roots: ['/w'], sessions: [{ id: 's1', cwd: '/w', status: 'idle' }], activeId: 's1', settings: { seenVersion: '1.0.0' }, ui: {} };
  const answers = { app_info: app, store_load: stored, sessions_running: ['s1'], job_session_ids: [], templates_list: [], history_config: null, ui_log: null };
  const backend = createBackend({
    invoke: async (name) => (name in answers ? answers[name] : Promise.reject(`Command ${name} not found`)),
    listen: () => () => {},
    appWindow: { setTitle: async () => {}, setTheme: async () => {} },
    notifications: { isPermissionGranted: async () => true },
  });
  const win = frameWindow();
  const page = createPage({ doc: forgivingDocument(), win, backend, timers: { setTimeout: () => 0, clearTimeout() {} } });
  const steps = [];
  page.registerPane({ id: 'first', build: () => (page.on('render', () => steps.push('render')), {}) });
  let loadLater;
  const later = new Promise((resolve) => (loadLater = resolve));
  const shown = [];
  const consolesPane = {
    id: 'consoles',
    setup: (p) =>
      p.setConsoles({
        ensure() {},
        show() {},
        drop() {},
        notice: (id, text) => shown.push(`${id}: ${text}`),
        repaintWhenShown: (id) => shown.push(`${id}: repaint`),
      }),
    build: () => steps.push('later built'),
  };
  const sessionsPane = {
    id: 'sessions',
    hooks: { newSession: (pane, folder) => steps.push(`new session in ${folder}`), toggleRunMenu: () => steps.push('run menu') },
  };
  const started = startPage(page, {
    laterPanes: () => {
      steps.push('later asked');
      return later;
    },
  });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(steps, ['render'], 'drawn, and the other panes wait for the frame');
  page.newSession('/w');
  page.toggleRunMenu();
  win.frames.shift()();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(steps, ['render', 'later asked']);
  loadLater([consolesPane, sessionsPane]);
  assert.equal(await started, true);
  assert.deepEqual(steps.slice(0, 5), ['render', 'later asked', 'later built', 'new session in /w', 'run menu']);
  assert.deepEqual(shown, ['s1: reconnected (earlier output is not shown)', 's1: repaint'], 'the consoles that replace the plain ones get their notices');
});
