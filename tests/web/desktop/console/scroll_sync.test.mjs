import { test } from 'node:test';
import assert from 'node:assert/strict';
import { syncScrollOncePerFrame } from '../../../../web/desktop/console/scroll_sync.js';

function fakeTerminal() {
  const synced = [];
  const viewport = { _sync(ydisp) { synced.push(ydisp ?? 'now'); } };
  return { terminal: { _core: { _viewport: viewport } }, viewport, synced };
}

test('scrolling syncs the scroll bar once a frame; a sync to a position runs at once', () => {
  const { terminal, viewport, synced } = fakeTerminal();
  const frames = [];
  assert.equal(syncScrollOncePerFrame(terminal, (fn) => frames.push(fn)), true);
  for (let line = 0; line < 500; line++) viewport._sync();
  assert.deepEqual(synced, []);
  assert.equal(frames.length, 1);
  viewport._sync(7);
  assert.deepEqual(synced, [7]);
  frames.shift()();
  assert.deepEqual(synced, [7, 'now']);
  viewport._sync();
  assert.equal(frames.length, 1, 'the next scroll asks for the next frame');
});

test('a terminal without those internals is left as it is', () => {
  assert.equal(syncScrollOncePerFrame({}), false);
  assert.equal(syncScrollOncePerFrame({ _core: { _viewport: {} } }), false);
});
