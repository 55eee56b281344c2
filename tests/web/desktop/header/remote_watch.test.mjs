import { test } from 'node:test';
import assert from 'node:assert/strict';
import { SessionModel } from '../../../../web/desktop/core/session_model.js';
import { newRecord } from '../../../../web/desktop/core/records.js';
import { AFTER_TURN_OFF_MS, createRemoteWatch } from '../../../../web/desktop/header/remote_watch.js';

const ON = { active: true, url: 'https://claude.ai/code/s', at_ms: 2_000_000 };
const OFF = { active: false, url: null, at_ms: 2_000_100 };

function fixture(answers) {
  const model = new SessionModel();
  model.add(newRecord('aaaaaaaa-1', { running: true, status: 'idle', spawnedAt: 1_000_000 }));
  model.add(newRecord('bbbbbbbb-2', { running: false, status: 'suspended' }));
  const calls = [];
  const logs = [];
  const timers = [];
  let renders = 0;
  const watch = createRemoteWatch({
    model,
    invoke: (name, args) => {
      calls.push(args.session);
      const next = answers.shift();
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
    },
    log: (level, text) => logs.push(`${level} ${text}`),
    renderAll: () => renders++,
    timers: { setTimeout: (fn, ms) => timers.push([ms, fn]) },
  });
  return { model, watch, calls, logs, timers, renders: () => renders };
}

test('a change of state is logged and drawn; the same state again is not', async () => {
  const f = fixture([ON, ON, OFF]);
  await f.watch.check('aaaaaaaa-1');
  assert.deepEqual(f.watch.state('aaaaaaaa-1'), { on: true, url: ON.url });
  await f.watch.check('aaaaaaaa-1');
  assert.equal(f.renders(), 1);
  await f.watch.check('aaaaaaaa-1');
  assert.equal(f.watch.state('aaaaaaaa-1'), null);
  assert.deepEqual(f.logs, ['info remote control on aaaaaaaa', 'info remote control off aaaaaaaa']);
  assert.equal(f.renders(), 2);
});

test('a failed check counts as off and is logged as a warning', async () => {
  const f = fixture([ON, new Error('Command session_remote not found')]);
  await f.watch.check('aaaaaaaa-1');
  await f.watch.check('aaaaaaaa-1');
  assert.equal(f.watch.state('aaaaaaaa-1'), null);
  assert.equal(f.logs[1], 'warn remote: Command session_remote not found');
});

test("an older check's late answer is dropped", async () => {
  const f = fixture([]);
  let release;
  const slow = new Promise((resolve) => (release = resolve));
  const answers = [slow, Promise.resolve(OFF)];
  const watch = createRemoteWatch({ model: f.model, invoke: () => answers.shift(), log: () => {}, renderAll: () => {}, timers: { setTimeout() {} } });
  const first = watch.check('aaaaaaaa-1');
  await watch.check('aaaaaaaa-1');
  release(ON);
  await first;
  assert.equal(watch.state('aaaaaaaa-1'), null, 'the newer "off" stands');
});

test('the sweep looks at running sessions and those with Remote Control on; a turn-off looks again later', async () => {
  const f = fixture([]);
  f.model.memo('bbbbbbbb-2').remote = { on: true, url: null };
  f.watch.sweep();
  assert.deepEqual(f.calls, ['aaaaaaaa-1', 'bbbbbbbb-2']);
  f.watch.afterTurnOff('aaaaaaaa-1');
  assert.deepEqual(f.timers.map(([ms]) => ms), [...AFTER_TURN_OFF_MS]);
  assert.deepEqual(AFTER_TURN_OFF_MS, [3000, 8000, 20000, 45000]);
});
