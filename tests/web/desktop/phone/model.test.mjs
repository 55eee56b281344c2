import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  TEXTS,
  controls,
  connectedCount,
  countdownLine,
  feedLists,
  lockedLine,
  lookingMap,
  portFromText,
  probeUrl,
  runProbe,
  shouldShowCodeByItself,
  shownUrl,
  stepsFor,
} from '../../../../web/desktop/phone/model.js';

const ready = { state: 'ready', address: 'https://box.tail1234.ts.net', serve: 'ours', other: null, url: null, problem: null };

function panelState(extra = {}) {
  return {
    enabled: true,
    port: 8790,
    address: 'https://box.tail1234.ts.net',
    address_manual: false,
    running: true,
    error: null,
    pairing_until: null,
    pairing_locked_until: null,
    pc: 'box',
    phones: [],
    awake: true,
    awake_held: true,
    looking: [],
    ...extra,
  };
}

test('the port box takes whole numbers from 1024 to 65535 only', () => {
  const cases = [
    ['1024', 1024],
    [' 65535 ', 65535],
    ['8790', 8790],
    ['1023', null],
    ['65536', null],
    ['8790.5', null],
    ['-8790', null],
    ['1e4', null],
    ['', null],
  ];
  for (const [text, port] of cases) assert.equal(portFromText(text), port, text);
});

test('a code shows by itself only to a user who sees the pane, once, with pairing the step left', () => {
  const state = panelState();
  const base = { paneVisible: true, autoShown: false, codeShown: false, state, steps: stepsFor(state, ready) };
  assert.equal(shouldShowCodeByItself(base), true);
  const refusals = [
    { paneVisible: false },
    { autoShown: true },
    { codeShown: true },
    { state: panelState({ running: false }) },
    { state: panelState({ address: '' }) },
    { state: panelState({ phones: [{ id: 'p1', name: 'Pixel' }] }) },
    { state: panelState({ pairing_locked_until: Date.now() + 60000 }) },
    // Serve still points elsewhere: step 4 waits.
    { steps: stepsFor(state, { ...ready, serve: 'other', other: 'http://127.0.0.1:3000' }) },
  ];
  for (const change of refusals) assert.equal(shouldShowCodeByItself({ ...base, ...change }), false, JSON.stringify(change));
  // An address typed by hand needs no Tailscale result at all.
  const manual = panelState({ address: 'http://127.0.0.1:8790', address_manual: true });
  assert.equal(shouldShowCodeByItself({ ...base, state: manual, steps: stepsFor(manual, null) }), true);
});

test('the steps are drawn from defaults before the first state', () => {
  const steps = stepsFor(null, null);
  assert.deepEqual(steps.map((step) => step.state), ['now', 'todo', 'todo', 'todo']);
  const trouble = stepsFor(panelState(), { ...ready, serve: 'none', problem: 'failed' });
  assert.match(trouble[2].command, /^tailscale serve --bg 8790$/);
});

test('the feed sends a list only when its text changed, and past rows leave out open sessions', () => {
  const input = {
    sessions: [{ id: 's1', cwd: '/w/app', status: 'idle', running: true }],
    nameOf: (record) => `name ${record.id}`,
    place: (folder) => ({ ws: 'app', folder: folder === '/w/app' ? '' : 'sub' }),
    ctxPct: () => 12,
    background: () => '',
    roots: ['/w/app'],
    past: [
      { id: 's1', cwd: '/w/app', modified_ms: 5, title: 'open one' },
      { id: 'p1', cwd: '/w/app/sub', modified_ms: 9, title: 'earlier' },
    ],
  };
  const first = feedLists(input, { sessions: '', past: '' });
  assert.deepEqual(first.sessions.args.roots, ['/w/app']);
  assert.equal(first.sessions.args.list[0].name, 'name s1');
  assert.equal(first.sessions.args.list[0].ctx, 12);
  assert.deepEqual(first.past.args.list.map((row) => [row.id, row.folder, row.earlier]), [['p1', 'sub', true]]);

  const again = feedLists(input, { sessions: first.sessions.text, past: first.past.text });
  assert.equal(again.sessions, null);
  assert.equal(again.past, null);

  const renamed = feedLists({ ...input, nameOf: () => 'renamed' }, { sessions: first.sessions.text, past: first.past.text });
  assert.notEqual(renamed.sessions, null);
  assert.equal(renamed.past, null);
  // A new workspace alone counts as a change of the sessions list.
  assert.notEqual(feedLists({ ...input, roots: ['/w/app', '/w/lib'] }, { sessions: first.sessions.text, past: '' }).sessions, null);
});

test('connected phones and who looks at what count only while the gateway runs', () => {
  const state = panelState({
    phones: [
      { id: 'a', name: 'Pixel', connected: true },
      { id: 'b', name: 'iPad', connected: false },
      { id: 'c', name: 'Work', connected: true },
    ],
    looking: [
      { session: 't1', name: 'Pixel' },
      { session: 't1', name: 'Work' },
      { session: 't2', name: 'Pixel' },
    ],
  });
  assert.equal(connectedCount(state), 2);
  assert.deepEqual([...lookingMap(state)], [['t1', ['Pixel', 'Work']], ['t2', ['Pixel']]]);
  const stopped = { ...state, running: false };
  assert.equal(connectedCount(stopped), 0);
  assert.equal(lookingMap(stopped).size, 0);
});

test('buttons, the keep-awake note and the Serve command follow the state', () => {
  assert.deepEqual(
    [controls(panelState(), false).pairDisabled, controls(panelState({ address: '' }), false).pairDisabled],
    [false, true],
  );
  assert.equal(controls(panelState(), true).testDisabled, true);
  assert.equal(controls(panelState({ phones: [] }), false).removeAllDisabled, true);
  assert.equal(controls(panelState({ awake_held: false }), false).awakeNote, TEXTS.awakeFailed);
  assert.equal(controls(panelState({ awake_held: false, awake: false }), false).awakeNote, TEXTS.awakeUsual);
  assert.equal(controls(panelState({ awake_held: false, running: false }), false).awakeNote, TEXTS.awakeUsual);
  assert.equal(controls(panelState({ port: 9000 }), false).serveCommand, 'tailscale serve --bg 9000');
});

test('the pairing URL gives the shown address and the probe target; the count-down ends the code', () => {
  const url = 'https://box.tail1234.ts.net/#pair=ABCDEFGHJK';
  assert.equal(shownUrl(url), 'https://box.tail1234.ts.net/');
  assert.equal(probeUrl(url), 'https://box.tail1234.ts.net/api/hello');
  assert.equal(countdownLine(120000, 0), 'This code works once, for 2:00 more.');
  assert.equal(countdownLine(1000, 1), 'This code works once, for 0:01 more.');
  assert.equal(countdownLine(1000, 1000), null);
});

test('the probe shows its note while the address fails and stops when a newer probe or hiding takes over', async () => {
  const notes = [];
  let failures = 2;
  const answered = await runProbe({
    ask: async () => {
      if (failures-- > 0) throw new TypeError('Load failed');
    },
    current: () => true,
    note: (shown) => notes.push(shown),
    wait: async () => {},
  });
  assert.equal(answered, 'answered');
  assert.deepEqual(notes, [false, true, true, false]);

  let generation = 1;
  let asked = 0;
  const stopped = await runProbe({
    ask: async () => {
      asked += 1;
      generation += 1; // the code was hidden while this attempt ran
      throw new TypeError('Load failed');
    },
    current: () => generation === 1,
    note: () => {},
    wait: async () => {},
  });
  assert.deepEqual([stopped, asked], ['stopped', 1]);

  let tries = 0;
  const gaveUp = await runProbe({
    ask: async () => {
      tries += 1;
      throw new TypeError('Load failed');
    },
    current: () => true,
    note: () => {},
    wait: async () => {},
  });
  assert.deepEqual([gaveUp, tries], ['gave up', 40]);
});

test('a lockout counts whole minutes up and keeps codes from being shown', () => {
  const now = 1700000000000;
  const cases = [
    [null, null],
    [now, null],
    [now - 1, null],
    [now + 1, 'Too many wrong tries: pairing is locked for 1 minute'],
    [now + 60000, 'Too many wrong tries: pairing is locked for 1 minute'],
    [now + 60001, 'Too many wrong tries: pairing is locked for 2 minutes'],
    [now + 600000, 'Too many wrong tries: pairing is locked for 10 minutes'],
  ];
  for (const [until, line] of cases) assert.equal(lockedLine(until, now), line, String(until));
  assert.equal(controls(panelState({ pairing_locked_until: now + 1 }), false, now).pairDisabled, true);
  assert.equal(controls(panelState({ pairing_locked_until: now }), false, now).pairDisabled, false);
});
