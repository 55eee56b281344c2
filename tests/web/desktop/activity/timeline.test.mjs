import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createTimeline, STORE_DELAY_MS } from '../../../../web/desktop/activity/timeline.js';
import { folderLine, kindOf } from '../../../../web/desktop/activity/model.js';

// A timeline over a fake store, a hand-driven clock and timers that run only when told.
function fixture(stored = null) {
  const world = { now: 1000, badge: '', saves: [], pending: new Map(), nextTimer: 1 };
  const timeline = createTimeline({
    call: async (name, args) => {
      if (name === 'kv_load') {
        if (stored instanceof Error) throw stored.message;
        return stored;
      }
      if (name === 'kv_save') world.saves.push(structuredClone(args));
      return null;
    },
    timers: {
      setTimeout: (fn, ms) => {
        const id = world.nextTimer++;
        world.pending.set(id, { fn, at: world.now + ms });
        return id;
      },
      clearTimeout: (id) => world.pending.delete(id),
    },
    now: () => world.now,
    badge: (text) => (world.badge = text),
  });
  world.advance = async (ms) => {
    world.now += ms;
    for (const [id, timer] of [...world.pending]) {
      if (timer.at > world.now) continue;
      world.pending.delete(id);
      timer.fn();
    }
    await new Promise((resolve) => setImmediate(resolve));
  };
  return { timeline, world };
}

test('the 501st entry drops the oldest; the list is newest first', async () => {
  const { timeline, world } = fixture();
  await timeline.load();
  for (let i = 1; i <= 501; i++) {
    world.now += 1;
    timeline.add('start', `entry ${i}`, '/w/app', `s${i}`);
  }
  const items = timeline.list();
  assert.equal(items.length, 500);
  assert.equal(items[0].text, 'entry 501');
  assert.equal(items[499].text, 'entry 2');
  assert.deepEqual(items[0], { t: world.now, kind: 'start', text: 'entry 501', cwd: '/w/app', sid: 's501' });
  assert.deepEqual(timeline.list(2).map((item) => item.text), ['entry 501', 'entry 500']);
});

test('the badge counts unseen kinds only; opening the pane clears it', async () => {
  const { timeline, world } = fixture({ items: [{ t: 900, kind: 'needs', text: 'old', cwd: '' }], seenAt: 950 });
  await timeline.load();
  assert.equal(world.badge, '', 'an entry older than seenAt is seen');
  for (const kind of ['git', 'start', 'end', 'exit', 'job-ok', 'phone', 'something']) {
    world.now += 1;
    timeline.add(kind, kind, '');
  }
  assert.equal(world.badge, '', 'git and the other quiet kinds never raise it');
  for (const kind of ['done', 'needs', 'git-error', 'job-attention', 'job-error']) {
    world.now += 1;
    timeline.add(kind, kind, '');
  }
  assert.equal(world.badge, '5');
  world.now += 1;
  timeline.markSeen();
  assert.equal(world.badge, '');
});

test('changes are stored 500 ms after the last one, whole', async () => {
  const { timeline, world } = fixture();
  await timeline.load();
  timeline.add('done', 'a finished', '/w/a');
  await world.advance(STORE_DELAY_MS - 100);
  timeline.add('done', 'b finished', '/w/b');
  await world.advance(STORE_DELAY_MS - 100);
  assert.equal(world.saves.length, 0, 'a new change restarts the wait');
  await world.advance(100);
  assert.equal(world.saves.length, 1);
  assert.equal(world.saves[0].name, 'activity');
  assert.deepEqual(world.saves[0].value.items.map((item) => item.text), ['b finished', 'a finished']);
  assert.equal(world.saves[0].value.seenAt, 1000);
  timeline.clear();
  await world.advance(STORE_DELAY_MS);
  assert.deepEqual(world.saves[1].value.items, []);
});

test('the store: missing, failing or odd gives an empty list; entries and an opening before it was read stay', async () => {
  for (const stored of [null, new Error('no such store'), { items: 'nope' }, 7]) {
    const { timeline, world } = fixture(stored);
    await timeline.load();
    assert.deepEqual(timeline.list(), []);
    assert.equal(timeline.seenAt, world.now);
  }
  const { timeline, world } = fixture({ items: [{ t: 500, kind: 'done', text: 'stored', cwd: '' }, { junk: true }], seenAt: 100 });
  const loading = timeline.load();
  world.now = 2000;
  timeline.add('needs', 'early', '');
  world.now = 3000;
  timeline.markSeen();
  await loading;
  assert.deepEqual(timeline.list().map((item) => item.text), ['early', 'stored']);
  assert.equal(timeline.seenAt, 3000);
  assert.equal(world.badge, '');
});

test('an entry names its folder unless its text does; unknown kinds get the dot', () => {
  assert.equal(folderLine({ text: 'app finished', cwd: '/w/app/' }), '');
  assert.equal(folderLine({ text: 'Build finished', cwd: '/w/app' }), 'app');
  assert.equal(folderLine({ text: 'budget', cwd: '' }), '');
  assert.equal(kindOf('toString').mark, '·');
  assert.equal(kindOf('done').mark, '✓');
});
