import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSaver, createSaveFailureReporter } from '../../../web/desktop/core/saver.js';

// A clock the test moves by hand.
function fakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map();
  return {
    setTimeout(fn, ms) {
      due.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout(id) {
      due.delete(id);
    },
    async advance(ms) {
      now += ms;
      for (const [id, timer] of [...due].sort((a, b) => a[1].at - b[1].at)) {
        if (timer.at > now) continue;
        due.delete(id);
        timer.fn();
      }
      await new Promise((resolve) => setImmediate(resolve));
    },
  };
}

test('ten changes within 400 ms write the document once, with the last state', async () => {
  const timers = fakeTimers();
  const saved = [];
  let version = 0;
  const saver = createSaver({ build: () => ({ version }), save: async (doc) => saved.push(doc), timers });
  for (let i = 0; i < 10; i++) {
    version = i;
    saver.saveSoon();
    if (i < 9) await timers.advance(40);
  }
  assert.equal(saved.length, 0, 'nothing is written while changes keep coming');
  await timers.advance(399);
  assert.equal(saved.length, 0);
  await timers.advance(1);
  assert.deepEqual(saved, [{ version: 9 }]);
  await timers.advance(5000);
  assert.equal(saved.length, 1);
});

test('saveNow writes at once and cancels the pending save', async () => {
  const timers = fakeTimers();
  const saved = [];
  const saver = createSaver({ build: () => 'doc', save: async (doc) => saved.push(doc), timers });
  saver.saveSoon();
  assert.equal(await saver.saveNow(), true);
  await timers.advance(1000);
  assert.deepEqual(saved, ['doc']);
});

test('a failed save is logged each time and noted once until a save works again', async () => {
  const timers = fakeTimers();
  const logs = [];
  const notes = [];
  const reporter = createSaveFailureReporter({ log: (level, msg) => logs.push([level, msg]), note: (msg) => notes.push(msg) });
  let failing = true;
  const saver = createSaver({
    build: () => ({}),
    save: async () => {
      if (failing) throw new Error('disk full');
    },
    onError: reporter.failed,
    onSaved: reporter.saved,
    timers,
  });
  assert.equal(await saver.saveNow(), false);
  assert.equal(await saver.saveNow(), false);
  assert.deepEqual(logs, [['warn', 'save: disk full'], ['warn', 'save: disk full']]);
  assert.deepEqual(notes, ["Could not save the window's state: disk full"]);
  failing = false;
  await saver.saveNow();
  failing = true;
  await saver.saveNow();
  assert.equal(notes.length, 2, 'a new run of failures is noted again');
});
