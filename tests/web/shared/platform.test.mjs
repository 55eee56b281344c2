import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as model from '../../../web/shared/model.js';

test('platform texts follow the os of app_info; anything unknown counts as windows', () => {
  const cases = [
    ['linux', 'linux', false, 'trash', 'your file manager', { button: false, hint: '' }],
    ['macos', 'macos', true, 'Trash', 'Finder', { button: false, hint: 'To dictate, press the microphone key (F5) or Fn twice in this box.' }],
    ['Linux', 'windows', true, 'Recycle Bin', 'Explorer', { button: true, hint: 'Press Win+H in this box instead.' }],
  ];
  for (const [os, platform, ignoreCase, trash, fileManager, dictation] of cases) {
    model.setPlatform(os);
    assert.equal(model.platform(), platform, os);
    assert.equal(model.pathsIgnoreCase(), ignoreCase, os);
    assert.equal(model.trashName(), trash, os);
    assert.equal(model.fileManagerName(), fileManager, os);
    assert.deepEqual(model.dictationHint(), dictation, os);
  }
});

test('keys: Ctrl everywhere but macOS, where Command counts and the texts change', () => {
  const ctrl = { ctrlKey: true, metaKey: false };
  const cmd = { ctrlKey: false, metaKey: true };
  model.setPlatform('linux');
  assert.equal(model.primaryKey(ctrl), true);
  assert.equal(model.primaryKey(cmd), false);
  assert.equal(model.anyCommandKey(cmd), false);
  assert.equal(model.keyText('Ctrl+Shift+K, Alt+1'), 'Ctrl+Shift+K, Alt+1');
  assert.match(model.clipboardHint(), /^Ctrl\+C copies when text is selected/);

  model.setPlatform('macos');
  assert.equal(model.isMac(), true);
  assert.equal(model.primaryKey(cmd), true);
  assert.equal(model.primaryKey(ctrl), false);
  assert.equal(model.anyCommandKey(ctrl), true);
  assert.equal(model.keyText('Ctrl+Shift+K, Ctrl+Tab, Ctrl+Shift+Tab'), 'Cmd+Shift+K, Ctrl+Tab, Ctrl+Shift+Tab');
  assert.equal(model.keyText('Alt+1 (Alt or a function key) Alternative'), 'Option+1 (Option or a function key) Alternative');
  assert.match(model.clipboardHint(), /^Cmd\+C copies/);
});
