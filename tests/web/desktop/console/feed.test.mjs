import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ConsoleFeed, HIDDEN_SLICE, VISIBLE_SLICE } from '../../../../web/desktop/console/feed.js';

// A terminal whose writes finish when the test says so, and turns of the event loop run by hand.
function fixture() {
  const writes = [];
  const turns = [];
  const acked = [];
  const feed = new ConsoleFeed(
    (parts, done) => writes.push({ parts, bytes: Buffer.concat(parts.map((p) => Buffer.from(p))), done }),
    (fn) => turns.push(fn),
  );
  const finish = () => writes.at(-1).done();
  const text = () => writes.map((w) => Buffer.from(w.bytes).toString()).join('');
  const bytes = (s) => new Uint8Array(Buffer.from(s));
  const push = (s, name = s) => feed.push(bytes(s), () => acked.push(name));
  return { feed, writes, turns, acked, finish, text, push };
}

test('the console in view writes at once and joins what comes while its terminal is busy', () => {
  const f = fixture();
  f.feed.setVisible(true);
  f.push('a');
  f.push('b');
  f.push('c');
  assert.equal(f.writes.length, 1);
  f.finish();
  assert.deepEqual(f.acked, ['a']);
  assert.equal(f.writes.length, 2);
  assert.equal(f.text(), 'abc');
  f.finish();
  assert.deepEqual(f.acked, ['a', 'b', 'c']);
  assert.equal(f.turns.length, 0);
});

test('a hidden console writes slices with a turn of the page between them, each batch acknowledged once whole', () => {
  const f = fixture();
  const big = 'x'.repeat(HIDDEN_SLICE + 10);
  f.push(big, 'big');
  f.push('tail');
  assert.equal(f.writes[0].bytes.length, HIDDEN_SLICE);
  f.finish();
  assert.deepEqual(f.acked, []);
  assert.equal(f.writes.length, 1, 'the next slice waits for a turn');
  f.turns.shift()();
  assert.equal(f.writes[1].bytes.length, 10 + 4);
  f.finish();
  assert.deepEqual(f.acked, ['big', 'tail']);
  assert.equal(f.text(), big + 'tail');
});

test('showing a hidden console writes what it holds in slices of the console in view; a notice keeps its place', () => {
  const f = fixture();
  f.push('x'.repeat(3 * HIDDEN_SLICE), 'flood');
  f.finish();
  f.feed.push(new Uint8Array(Buffer.from('-notice-')));
  f.feed.setVisible(true);
  assert.equal(f.writes.length, 2);
  assert.equal(f.writes[1].bytes.length, 2 * HIDDEN_SLICE + 8);
  assert.ok(f.text().endsWith('x-notice-'));
  f.finish();
  assert.deepEqual(f.acked, ['flood']);
  assert.equal(f.feed.pending(), 0);
  f.turns.shift()(); // the turn asked for while hidden finds nothing to do
  assert.equal(f.writes.length, 2);
  f.push('y'.repeat(VISIBLE_SLICE + 1), 'big');
  assert.equal(f.writes[2].bytes.length, VISIBLE_SLICE);
  f.finish();
  assert.equal(f.writes[3].bytes.length, 1);
  f.finish();
  assert.deepEqual(f.acked, ['flood', 'big']);
});

test('text and bytes go to the terminal as the parts they came in, a text split at the slice only', () => {
  const f = fixture();
  f.feed.push(new Uint8Array(Buffer.from('bytes ')), () => f.acked.push('bytes'));
  f.feed.push('text ', () => f.acked.push('text'));
  f.feed.push('z'.repeat(HIDDEN_SLICE), () => f.acked.push('long'));
  f.finish();
  f.turns.shift()();
  assert.deepEqual(f.writes[1].parts.map((p) => typeof p), ['string', 'string']);
  assert.equal(f.writes[1].bytes.length, HIDDEN_SLICE);
  f.finish();
  assert.deepEqual(f.acked, ['bytes', 'text']);
  f.turns.shift()();
  f.finish();
  assert.deepEqual(f.acked, ['bytes', 'text', 'long']);
  assert.equal(f.text(), 'bytes text ' + 'z'.repeat(HIDDEN_SLICE));
});
