import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ConsoleFeed, FLOOD_GAP, FLOOD_STEP, VISIBLE_SLICE } from '../../../../web/desktop/console/feed.js';
import { unseenEnd, unseenLines } from '../../../../web/desktop/console/unseen.js';

const lines = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `line ${from + i}\r\n`).join('');
const queue = (...chunks) => chunks.map((chunk) => ({ chunk, from: 0 }));
// The text that is still written after the cut.
const kept = (items, cut) =>
  cut === null ? null : items.slice(cut.index).map((item, i) => item.chunk.slice(i === 0 ? cut.offset : 0)).join('');

test('only plain lines followed by enough plain lines are left unwritten', () => {
  const cases = [
    { name: 'more lines than kept', items: queue(lines(1, 10)), keep: 3, rest: lines(8, 10) },
    { name: 'the cut falls in a later part', items: queue(lines(1, 4), lines(5, 10)), keep: 3, rest: lines(8, 10) },
    { name: 'a line not yet ended stays with the kept ones', items: queue(lines(1, 10) + 'half'), keep: 3, rest: lines(8, 10) + 'half' },
    { name: 'exactly enough lines: nothing to leave out', items: queue(lines(1, 3)), keep: 3, rest: null },
    { name: 'an escape ends the plain text', items: queue(lines(1, 2) + '\u001b[?1049h' + lines(3, 10)), keep: 3, rest: null },
    { name: 'lines before an escape can go', items: queue(lines(1, 6) + '\u001b[31m' + lines(7, 9)), keep: 3, rest: lines(4, 6) + '\u001b[31m' + lines(7, 9) },
    { name: 'a character outside ASCII ends it', items: queue(lines(1, 2) + 'é' + lines(3, 10)), keep: 3, rest: null },
    { name: 'bytes end it', items: [...queue(lines(1, 2)), { chunk: new Uint8Array(4), from: 0 }, ...queue(lines(3, 10))], keep: 2, rest: null },
    { name: 'a bare line feed among the kept lines: their columns depend on what came before', items: queue(lines(1, 8) + 'bare\n' + lines(9, 10)), keep: 3, rest: null },
    { name: 'a bare line feed before the kept lines does not matter', items: queue('bare\n' + lines(1, 10)), keep: 3, rest: lines(8, 10) },
    { name: 'a line ended across two parts', items: queue(lines(1, 9) + 'line 10\r', '\n' + lines(11, 12)), keep: 3, rest: lines(10, 12) },
    { name: 'what was written already does not count', items: [{ chunk: lines(1, 5), from: lines(1, 3).length }, ...queue(lines(6, 6))], keep: 2, rest: lines(5, 6) },
  ];
  for (const { name, items, keep, rest } of cases) {
    const cut = unseenEnd(items, keep);
    assert.equal(kept(items, cut), rest, name);
  }
});

test('a terminal tells how many plain lines hide the earlier ones only on its main screen, unscrolled, between sequences', () => {
  const terminal = (change = () => {}) => {
    const normal = { scrollTop: 0, scrollBottom: 23 };
    const t = {
      rows: 24,
      options: { scrollback: 1000 },
      _core: { _bufferService: { buffers: { normal, active: normal } }, _inputHandler: { _parser: { currentState: 0 } } },
    };
    change(t);
    return t;
  };
  const cases = [
    { name: 'main screen', t: terminal(), want: 1000 + 48 },
    { name: 'the other screen', t: terminal((t) => (t._core._bufferService.buffers.active = { scrollTop: 0, scrollBottom: 23 })), want: 0 },
    { name: 'a scroll region', t: terminal((t) => (t._core._bufferService.buffers.normal.scrollTop = 2)), want: 0 },
    { name: 'inside a sequence', t: terminal((t) => (t._core._inputHandler._parser.currentState = 3)), want: 0 },
    { name: 'another xterm.js', t: { rows: 24, options: { scrollback: 1000 } }, want: 0 },
  ];
  for (const { name, t, want } of cases) assert.equal(unseenLines(t), want, name);
});

// A feed of the console in view keeping `keep` lines, on a clock the test moves.
function floodFixture(keep) {
  const writes = [];
  const acked = [];
  const clock = { time: 0, timers: [], now: () => clock.time, later: (fn, ms) => clock.timers.push({ fn, at: clock.time + ms }) };
  clock.step = () => {
    const { fn, at } = clock.timers.shift();
    clock.time = at;
    fn();
  };
  clock.advance = (ms) => {
    const until = clock.time + ms;
    while (clock.timers.length && clock.timers[0].at <= until) clock.step();
    clock.time = until;
  };
  const feed = new ConsoleFeed((parts, done) => writes.push({ text: parts.join(''), done }), () => {}, () => keep, clock);
  feed.setVisible(true);
  const push = (text, name) => feed.push(text, () => acked.push(name));
  return { feed, writes, acked, clock, push };
}

test('the feed leaves out what cannot be seen, acknowledges it in order, and writes the rest once nothing more comes', () => {
  const { writes, acked, clock, push } = floodFixture(3);
  push(lines(1, 2), 'first');
  push(lines(3, 8), 'second');
  push(lines(9, 12), 'third');
  assert.equal(writes[0].text, lines(1, 2), 'an idle terminal takes the first batch at once');
  writes[0].done();
  assert.deepEqual(acked, ['first', 'second'], 'the batch left out whole is acknowledged');
  assert.equal(writes.length, 1, 'the kept lines wait a step while the flood may go on');
  clock.step();
  assert.equal(writes[1].text, lines(10, 12), 'a step with nothing new ends the wait');
  writes[1].done();
  assert.deepEqual(acked, ['first', 'second', 'third']);
});

test('a feed stopped while its kept lines wait writes nothing when their step comes', () => {
  const { feed, writes, clock, push } = floodFixture(3);
  push(lines(1, 2), 'first');
  push(lines(3, 8), 'second');
  writes[0].done();
  feed.stop();
  while (clock.timers.length) clock.step();
  push(lines(9, 12), 'late');
  assert.equal(writes.length, 1);
});

test('where a text says its plain part ends is taken as it stands', () => {
  for (const { plainTo, rest } of [
    { plainTo: 0, rest: null },
    { plainTo: lines(1, 10).length, rest: lines(8, 10) },
    { plainTo: undefined, rest: lines(8, 10) },
  ]) {
    const items = [{ chunk: lines(1, 10), from: 0, plainTo }];
    assert.equal(kept(items, unseenEnd(items, 3)), rest, `plain to ${plainTo}`);
  }
});

test('a console in view writes a flood at most once per gap, what comes meanwhile pushing out the rest', () => {
  const { writes, acked, clock, push } = floodFixture(3);
  let next = 1;
  // Two batches of five lines a step; the terminal takes each write at once.
  let finished = 0;
  const finishWrites = () => {
    while (finished < writes.length) writes[finished++].done();
  };
  for (let batch = 0; batch < 60; batch++) {
    push(lines(next, next + 4), next);
    next += 5;
    finishWrites();
    clock.advance(FLOOD_STEP / 2);
  }
  assert.ok(writes.length <= 2 + (30 * FLOOD_STEP) / FLOOD_GAP, `${writes.length} writes in 30 steps`);
  assert.ok(writes.slice(1).every((w) => w.text.split('\r\n').length === 4), 'only kept lines are written');
  while (clock.timers.length) clock.step();
  assert.equal(writes.at(-1).text, lines(next - 3, next - 1), 'once the flood stops, its last lines');
  finishWrites();
  assert.deepEqual(acked, Array.from({ length: 60 }, (_, i) => 1 + 5 * i), 'every batch acknowledged, in order');
});

test('each acknowledgement says how many lines the terminal keeps as of its batch, where the terminal stands there', () => {
  const { feed, writes, clock } = floodFixture(3);
  const said = [];
  const push = (text, name) => feed.push(text, (keep) => said.push([name, keep]));
  push(lines(1, 2), 'written');
  push(lines(3, 8), 'left out');
  push(lines(9, 11), 'kept');
  push('\u001b[1m', 'sequence');
  push(`${'x'.repeat(VISIBLE_SLICE)}\r\n`, 'cut by the slice');
  writes[0].done();
  clock.step();
  writes[1].done();
  assert.deepEqual(
    said,
    [['written', 3], ['left out', 3], ['kept', 0], ['sequence', 0]],
    'a write that took part of the next batch leaves the terminal past the ones it finished',
  );
  writes[2].done();
  assert.deepEqual(said.at(-1), ['cut by the slice', 3]);
});
