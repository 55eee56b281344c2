import { test } from 'node:test';
import assert from 'node:assert/strict';
import { actionForKeys, effectiveKeys, withBinding } from '../../../../web/desktop/core/action_list.js';
import { captureRefusal, splitKeys } from '../../../../web/desktop/core/key_rules.js';
import { rowMatches } from '../../../../web/desktop/actions/shortcuts_pane.js';

test('the capture refuses fixed keys, console keys and keys another action holds', () => {
  const console_ = "Use Ctrl+Shift, Alt or a function key - plain keys and plain Ctrl keys belong to Claude's console.";
  const cases = [
    ['', {}, 'Press a key together with Ctrl+Shift or Alt.'],
    ['Ctrl+1', {}, 'Ctrl+1 is kept for moving between sessions and panels.'],
    ['Alt+9', {}, 'Alt+9 is kept for moving between sessions and panels.'],
    ['Ctrl+Shift+Tab', {}, 'Ctrl+Shift+Tab is kept for moving between sessions and panels.'],
    ['Alt+F4', {}, 'Alt+F4 closes the window.'],
    ['Ctrl+K', {}, console_],
    ['Shift+K', {}, console_],
    ['K', {}, console_],
    ['F13', {}, console_],
    ['Ctrl+Shift+M', {}, 'Ctrl+Shift+M is already used by "Compose a message". Change or remove that one first.'],
    // A key freed by the keymap may be taken; one the keymap gave away may not.
    ['Ctrl+Shift+M', { compose: '' }, null],
    ['Alt+X', { palette: 'Alt+X' }, 'Alt+X is already used by "Search Everywhere". Change or remove that one first.'],
    ['Alt+N', {}, null],
    ['F5', {}, null],
    ['Shift+F12', {}, null],
    ['Ctrl+Alt+Shift+2', {}, null],
    // Its own keys again are not a clash.
    ['Ctrl+Shift+N', {}, null],
  ];
  for (const [keys, keymap, refusal] of cases) assert.equal(captureRefusal(keys, 'new', keymap), refusal, `${keys} ${JSON.stringify(keymap)}`);
});

test('a key text splits into its modifiers and key, the plus key included', () => {
  assert.deepEqual(splitKeys('Ctrl+Shift++'), { ctrl: true, alt: false, shift: true, key: '+' });
  assert.deepEqual(splitKeys('Alt+F4'), { ctrl: false, alt: true, shift: false, key: 'F4' });
});

test('a binding equal to the default drops its entry, and the last dropped entry drops the map', () => {
  let keymap = withBinding(undefined, 'new', 'Alt+N');
  assert.deepEqual(keymap, { new: 'Alt+N' });
  keymap = withBinding(keymap, 'compose', '');
  assert.deepEqual(keymap, { new: 'Alt+N', compose: '' });
  assert.equal(effectiveKeys('compose', keymap), '');
  assert.equal(actionForKeys('Ctrl+Shift+M', keymap), null);
  keymap = withBinding(keymap, 'compose', 'Ctrl+Shift+M');
  assert.deepEqual(keymap, { new: 'Alt+N' });
  assert.equal(withBinding(keymap, 'new', 'Ctrl+Shift+N'), undefined);
});

test('an entry for an action that no longer exists is ignored, and the first action in table order wins a key', () => {
  const keymap = { gone: 'Ctrl+Shift+P', settings: 'Ctrl+Shift+P', quit: 42 };
  assert.equal(actionForKeys('Ctrl+Shift+P', keymap).id, 'palette');
  assert.equal(effectiveKeys('quit', keymap), '');
});

test('the shortcut filter looks in the title, the group and the keys', () => {
  const compose = { id: 'compose', title: 'Compose a message', group: 'This session', keys: 'Ctrl+Shift+M' };
  for (const [filter, shown] of [['', true], ['COMPOSE', true], ['this sess', true], ['shift+m', true], ['alt+c', false]]) {
    assert.equal(rowMatches(compose, undefined, filter), shown, filter);
  }
  assert.equal(rowMatches(compose, { compose: 'Alt+C' }, 'alt+c'), true);
});
