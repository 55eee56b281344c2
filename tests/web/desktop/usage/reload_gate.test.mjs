import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createReloadGate } from '../../../../web/desktop/usage/reload_gate.js';

// A gate on a hand-moved clock whose loads end when the test says.
function harness({ shown = true } = {}) {
  const world = { ms: 0, shown, loads: [], timers: [] };
  world.gate = createReloadGate({
    everyMs: 5000,
    now: () => world.ms,
    later: (ms, fn) => world.timers.push({ at: world.ms + ms, fn }),
    shown: () => world.shown,
    load: () => new Promise((resolve) => world.loads.push({ at: world.ms, resolve })),
  });
  world.settle = () => new Promise((resolve) => setImmediate(resolve));
  // Moves the clock, running the timers that come due.
  world.pass = async (ms) => {
    world.ms += ms;
    for (const timer of world.timers.filter((t) => t.at <= world.ms)) {
      world.timers.splice(world.timers.indexOf(timer), 1);
      timer.fn();
    }
    await world.settle();
  };
  world.finish = async () => {
    world.loads.at(-1).resolve();
    await world.settle();
  };
  return world;
}

test('updates: one report at a time, at most one per 5 s, none lost', async () => {
  const world = harness();
  world.gate.update();
  await world.settle();
  assert.equal(world.loads.length, 1, 'the first update reads at once');

  for (let i = 0; i < 5; i++) world.gate.update();
  await world.pass(1000);
  assert.equal(world.loads.length, 1, 'never while the report is still coming');
  await world.finish();
  await world.pass(3999);
  assert.equal(world.loads.length, 1, 'nor before 5 s have passed since it was asked');
  await world.pass(1);
  assert.equal(world.loads.length, 2, 'the updates that came meanwhile read once, when the time has come');
  assert.equal(world.loads[1].at, 5000);

  await world.finish();
  await world.pass(60000);
  assert.equal(world.loads.length, 2, 'nothing more without an update');
  world.gate.update();
  await world.settle();
  assert.equal(world.loads.length, 3, 'a later update reads at once');
});

test('a slow report is followed at once by the update that came while it was coming', async () => {
  const world = harness();
  world.gate.update();
  await world.pass(2000);
  world.gate.update();
  await world.pass(8000);
  assert.equal(world.loads.length, 1);
  await world.finish();
  assert.equal(world.loads.length, 2);
});

test('hidden: updates read nothing; opening reads once, however often it is asked meanwhile', async () => {
  const world = harness({ shown: false });
  world.gate.update();
  await world.pass(10000);
  assert.equal(world.loads.length, 0);

  world.shown = true;
  const first = world.gate.load();
  assert.equal(world.gate.load(), first, 'Refresh while the report is coming waits for the same one');
  await world.settle();
  assert.equal(world.loads.length, 1);

  world.gate.update();
  world.shown = false;
  await world.finish();
  await world.pass(10000);
  assert.equal(world.loads.length, 1, 'an update left waiting reads nothing once the pane is hidden');
});
