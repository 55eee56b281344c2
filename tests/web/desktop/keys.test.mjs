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

// A window that hands its capture-phase keydown handler to the test.
function fakeWindow() {
  const win = { handlers: [] };
  win.addEventListener = (type, fn, capture) => {
    assert.equal(type, 'keydown');
    assert.equal(capture, true, 'taken before the terminal sees the key');
    win.handlers.push(fn);
  };
  win.key = (event) => {
    const sent = { ...event, taken: false, defaultPrevented: false };
    sent.preventDefault = () => (sent.defaultPrevented = true);
    sent.stopPropagation = () => (sent.taken = true);
    for (const fn of win.handlers) fn(sent);
    return sent;
  };
  return win;
}

test('a bound shortcut runs and is taken; other keys, unbound ones and keys under a dialog pass on', () => {
  const win = fakeWindow();
  const ran = [];
  let dialogOpen = false;
  const keys = createShortcuts({
    win,
    blocked: () => dialogOpen,
    panes: { count: () => 3, toggle: (n) => ran.push(`pane ${n}`) },
  });
  keys.bind('new', () => ran.push('new'));

  const newKey = win.key(press('N', 'KeyN', { ctrlKey: true, shiftKey: true }));
  assert.ok(newKey.taken && newKey.defaultPrevented);
  const altTwo = win.key(press('2', 'Digit2', { altKey: true }));
  assert.ok(altTwo.taken && altTwo.defaultPrevented);
  assert.deepEqual(ran, ['new', 'pane 2']);

  // Past the last pane, a plain Ctrl key, a known but unbound shortcut: left to the console.
  for (const event of [
    press('4', 'Digit4', { altKey: true }),
    press('c', 'KeyC', { ctrlKey: true }),
    press('M', 'KeyM', { ctrlKey: true, shiftKey: true }),
  ]) {
    const sent = win.key(event);
    assert.ok(!sent.taken && !sent.defaultPrevented, JSON.stringify(event));
  }
  dialogOpen = true;
  assert.ok(!win.key(press('N', 'KeyN', { ctrlKey: true, shiftKey: true })).taken);
  assert.deepEqual(ran, ['new', 'pane 2']);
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
