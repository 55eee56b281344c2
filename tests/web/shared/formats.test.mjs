import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatSize, timeAgo, countdown, formatPairCode, isRecent } from '../../../web/shared/model.js';

test('timeAgo at its boundaries', () => {
  const now = 1_700_000_000_000;
  const cases = [
    [0, 'now'],
    [44, 'now'],
    [45, '1 min'],
    [89, '1 min'],
    [90, '2 min'],
    [3599, '60 min'],
    [3600, '1 h'],
    [86399, '24 h'],
    [86400, '1 d'],
    [3 * 86400 + 50000, '4 d'],
    [-30, 'now'], // a clock ahead of us never shows a negative age
  ];
  for (const [seconds, expected] of cases) assert.equal(timeAgo(now - seconds * 1000, now), expected, `${seconds} s`);
  assert.equal(timeAgo(now - 44_600, now), '1 min', 'seconds are rounded first');
});

test('formatSize at its boundaries', () => {
  const cases = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1535, '1 KB'],
    [1536, '2 KB'],
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 524288, '5.5 MB'],
  ];
  for (const [bytes, expected] of cases) assert.equal(formatSize(bytes), expected, `${bytes}`);
});

test('countdown rounds up and stops at 0:00', () => {
  const cases = [
    [247_000, '4:07'],
    [246_001, '4:07'],
    [60_000, '1:00'],
    [1, '0:01'],
    [0, '0:00'],
    [-5_000, '0:00'],
  ];
  for (const [left, expected] of cases) assert.equal(countdown(1000 + left, 1000), expected, `${left} ms`);
});

test('formatPairCode splits only ten-character codes', () => {
  assert.equal(formatPairCode('ABCDEFGHJK'), 'ABCDE FGHJK');
  assert.equal(formatPairCode('ABCDEFGHJ'), 'ABCDEFGHJ');
  assert.equal(formatPairCode('ABCDEFGHJKL'), 'ABCDEFGHJKL');
});

test('isRecent: focused and input less than two minutes ago', () => {
  assert.equal(isRecent(true, 0, 119_999), true);
  assert.equal(isRecent(true, 0, 120_000), false);
  assert.equal(isRecent(false, 0, 1), false);
});
