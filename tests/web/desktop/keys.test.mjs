import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createShortcuts, paneDigit, pressedKeys } from '../../../web/desktop/core/keys.js';
import { rowClickStarts } from '../../../web/desktop/panels/session_list.js';

const press = (key, code, mods = {}) => ({ key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

test('the key text of a press comes from the physical key for letters and digits', () => {
  const cases = [
    [press('N', 'KeyN', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+N'],
    // A layout that puts another letter on that key still names the physical key.
    [press('ñ', 'KeyN', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+N'],
    [press('"', 'Digit2', { altKey: true, shiftKey: true }), 'Alt+Shift+2'],
    [press(' ', 'Space', { ctrlKey: true }), 'Ctrl+Space'],
    [press('F5', 'F5'), 'F5'],
    [press('Shift', 'ShiftLeft', { shiftKey: true }), ''],
  ];
  for (const [event, text] of cases) assert.equal(pressedKeys(event), text, JSON.stringify(event));
});

test('Alt with a digit 1..9 names a rail position; Alt+0, Alt+Shift and Ctrl+Alt do not', () => {
  const cases = [
    [press('1', 'Digit1', { altKey: true }), 1],
    [press('9', 'Digit9', { altKey: true }), 9],
    [press('¡', 'Digit1', { altKey: true }), 1],
    [press('0', 'Digit0', { altKey: true }), 0],
    [press('!', 'Digit1', { altKey: true, shiftKey: true }), 0],
    [press('1', 'Digit1', { altKey: true, ctrlKey: true }), 0],
    [press('1', 'Digit1'), 0],
  ];
  for (const [event, digit] of cases) assert.equal(paneDigit(event), digit, JSON.stringify(event));
});

// A window that hands its capture-phase key handlers to the test.
function fakeWindow() {
  const win = { handlers: { keydown: [], keyup: [] } };
  win.addEventListener = (type, fn, capture) => {
    assert.equal(capture, true, 'taken before the terminal sees the key');
    win.handlers[type].push(fn);
  };
  const send = (type, event) => {
    const sent = { ...event, taken: false, defaultPrevented: false };
    sent.preventDefault = () => (sent.defaultPrevented = true);
    sent.stopPropagation = () => (sent.taken = true);
    for (const fn of win.handlers[type]) fn(sent);
    return sent;
  };
  win.key = (event) => send('keydown', event);
  win.release = (event) => send('keyup', event);
  return win;
}

// The shortcuts over a fake window; `ran` lists what ran, actions run a tick later.
function shortcuts({ keymap = undefined } = {}) {
  const win = fakeWindow();
  const ran = [];
  const env = { dialog: null, now: 0, keymap, gitView: false };
  const keys = createShortcuts({
    win,
    keymap: () => env.keymap,
    openDialog: () => env.dialog,
    panes: { count: () => 3, toggle: (n) => ran.push(`pane ${n}`) },
    switchSession: (how) => ran.push(how.nth ? `session ${how.nth}` : `step ${how.step}`),
    gitViewOpen: () => env.gitView,
    now: () => env.now,
  });
  for (const id of ['new', 'palette', 'actions', 'compose']) keys.bind(id, () => ran.push(id));
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return { win, ran, env, keys, settle };
}

const taken = (sent) => sent.taken && sent.defaultPrevented;

test('a shortcut runs its action and is taken; unbound and console keys pass on', async () => {
  const { win, ran, settle } = shortcuts();
  assert.ok(taken(win.key(press('N', 'KeyN', { ctrlKey: true, shiftKey: true }))));
  assert.ok(taken(win.key(press('2', 'Digit2', { altKey: true }))));
  // Past the last pane, a plain Ctrl key, Ctrl+Shift+X bound to nothing, a table key no part bound.
  for (const event of [
    press('4', 'Digit4', { altKey: true }),
    press('c', 'KeyC', { ctrlKey: true }),
    press('X', 'KeyX', { ctrlKey: true, shiftKey: true }),
    press('K', 'KeyK', { ctrlKey: true, shiftKey: true }),
  ]) {
    const sent = win.key(event);
    assert.ok(!sent.taken && !sent.defaultPrevented, JSON.stringify(event));
  }
  await settle();
  assert.deepEqual(ran, ['pane 2', 'new']);
});

test("the user's keymap moves a shortcut and a removed one leaves its keys to the console", async () => {
  const { win, ran, settle } = shortcuts({ keymap: { new: 'Alt+N', compose: '' } });
  assert.ok(!win.key(press('N', 'KeyN', { ctrlKey: true, shiftKey: true })).taken);
  assert.ok(!win.key(press('M', 'KeyM', { ctrlKey: true, shiftKey: true })).taken);
  assert.ok(taken(win.key(press('n', 'KeyN', { altKey: true }))));
  await settle();
  assert.deepEqual(ran, ['new']);
});

test('under a dialog only the palette keys pass, and only in the palette', async () => {
  const { win, ran, env, settle } = shortcuts();
  env.dialog = 'dlgSettings';
  for (const event of [press('P', 'KeyP', { ctrlKey: true, shiftKey: true }), press('1', 'Digit1', { altKey: true })]) {
    assert.ok(!win.key(event).taken);
  }
  env.dialog = 'dlgPalette';
  assert.ok(!win.key(press('N', 'KeyN', { ctrlKey: true, shiftKey: true })).taken);
  assert.ok(taken(win.key(press('A', 'KeyA', { ctrlKey: true, shiftKey: true }))));
  await settle();
  assert.deepEqual(ran, ['actions']);
});

test('Ctrl with a digit and Ctrl+Tab move between sessions; Ctrl+Shift+digit does not', () => {
  const { win, ran } = shortcuts();
  assert.ok(taken(win.key(press('3', 'Digit3', { ctrlKey: true }))));
  assert.ok(taken(win.key(press('Tab', 'Tab', { ctrlKey: true }))));
  assert.ok(taken(win.key(press('Tab', 'Tab', { ctrlKey: true, shiftKey: true }))));
  assert.ok(!win.key(press('#', 'Digit3', { ctrlKey: true, shiftKey: true })).taken);
  assert.ok(!win.key(press('1', 'Digit1', { ctrlKey: true, altKey: true })).taken);
  assert.deepEqual(ran, ['session 3', 'step 1', 'step -1']);
});

test('a running capture takes every key, the fixed ones too; F2 is left to the open git view', async () => {
  const { win, ran, keys, env, settle } = shortcuts({ keymap: { compose: 'F2' } });
  const captured = [];
  let active = true;
  keys.setCapture({ active: () => active, key: (event) => captured.push(pressedKeys(event)) });
  for (const event of [press('N', 'KeyN', { ctrlKey: true, shiftKey: true }), press('1', 'Digit1', { ctrlKey: true }), press('a', 'KeyA')]) {
    assert.ok(taken(win.key(event)));
  }
  active = false;
  env.gitView = true;
  assert.ok(!win.key(press('F2', 'F2')).taken);
  env.gitView = false;
  assert.ok(taken(win.key(press('F2', 'F2'))));
  await settle();
  assert.deepEqual(captured, ['Ctrl+Shift+N', 'Ctrl+1', 'A']);
  assert.deepEqual(ran, ['compose']);
});

test('Shift tapped twice within 400 ms opens Search Everywhere; a key between, a held Shift or a dialog do not', async () => {
  const shift = (mods = {}) => press('Shift', 'ShiftLeft', { shiftKey: true, ...mods });
  const cases = [
    ['two taps 300 ms apart', [['down', 0], ['up', 50], ['down', 300], ['up', 350]], null, 1],
    ['taps 500 ms apart', [['down', 0], ['up', 50], ['down', 500], ['up', 550]], null, 0],
    ['Shift, A, Shift', [['down', 0], ['up', 50], ['a', 100], ['down', 200], ['up', 250]], null, 0],
    ['held Shift', [['down', 0], ['repeat', 500], ['repeat', 530], ['up', 600]], null, 0],
    ['Ctrl+Shift twice', [['ctrl', 0], ['up', 50], ['ctrl', 300], ['up', 350]], null, 0],
    ['under a dialog', [['down', 0], ['up', 50], ['down', 300], ['up', 350]], 'dlgSettings', 0],
  ];
  for (const [name, steps, dialog, opened] of cases) {
    const { win, ran, env, settle } = shortcuts();
    env.dialog = dialog;
    for (const [step, at] of steps) {
      env.now = at;
      if (step === 'up') win.release(shift());
      else if (step === 'a') win.key(press('A', 'KeyA', { shiftKey: true }));
      else if (step === 'repeat') win.key(shift({ repeat: true }));
      else if (step === 'ctrl') win.key(shift({ ctrlKey: true }));
      else win.key(shift());
    }
    await settle();
    assert.equal(ran.filter((id) => id === 'palette').length, opened, name);
  }
});

test('a click on a row starts an ended session, and an external one only once it is in view', () => {
  const cases = [
    [{ id: 'a', status: 'exited', running: false }, null, true],
    [{ id: 'a', status: 'idle', running: true }, 'a', false],
    [{ id: 'a', status: 'suspended', running: false }, null, false],
    [{ id: 'a', status: 'idle', running: false, external: true }, 'b', false],
    [{ id: 'a', status: 'idle', running: false, external: true }, 'a', true],
    [undefined, null, false],
  ];
  for (const [record, activeId, starts] of cases) assert.equal(rowClickStarts(record, activeId), starts, JSON.stringify(record));
});

test('two Shift taps count by when they happened, not by when the page handled them', async () => {
  const shift = (timeStamp) => press('Shift', 'ShiftLeft', { shiftKey: true, timeStamp });
  const tapAt = (win, timeStamp) => {
    win.key(shift(timeStamp));
    win.release(shift(timeStamp));
  };
  const cases = [
    // [first tap, second tap, page clock when handling the second, palette opened]
    [1000, 1300, 2500, true],
    [1000, 1600, 1001, false],
  ];
  for (const [first, second, handled, opened] of cases) {
    const { win, ran, env, settle } = shortcuts();
    env.now = first;
    tapAt(win, first);
    env.now = handled;
    tapAt(win, second);
    await settle();
    assert.deepEqual(ran, opened ? ['palette'] : [], JSON.stringify({ first, second, handled }));
  }
});
