import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ReadCache } from '../../../web/phone/cache.js';
import { LOST, NO_ANSWER, NOT_CONNECTED } from '../../../web/phone/connection.js';

test('reads: reused for their time, read again when stale, dropped when the arguments change', async () => {
  let now = 0;
  let on = true;
  const sent = [];
  const answers = [];
  const cache = new ReadCache({
    call: (cmd, args) => new Promise((resolve, reject) => (sent.push([cmd, args]), answers.push({ resolve, reject }))),
    isOn: () => on,
    changed: () => {},
    now: () => now,
  });
  const settle = async (value) => {
    answers.shift().resolve(value);
    await new Promise((r) => setImmediate(r));
  };
  assert.deepEqual(cache.read('repo', { repo: 'a' }), { data: undefined, error: '' });
  cache.read('repo', { repo: 'a' });
  assert.equal(sent.length, 1, 'one request at a time');
  await settle('A');
  now = 4999;
  assert.equal(cache.read('repo', { repo: 'a' }).data, 'A');
  assert.equal(sent.length, 1, 'reused for 5 s');
  now = 5000;
  cache.read('repo', { repo: 'a' });
  assert.equal(sent.length, 2);
  cache.read('repo', { repo: 'b' });
  await settle('late A');
  assert.equal(cache.read('repo', { repo: 'b' }).data, undefined, 'an answer for other arguments is not kept');
  await settle('B');
  assert.equal(cache.read('repo', { repo: 'b' }).data, 'B');
  cache.markStale('repo');
  cache.read('repo', { repo: 'b' });
  answers.shift().reject(new Error('That is not a repository of your workspaces.'));
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(cache.read('repo', { repo: 'b' }), { data: 'B', error: 'That is not a repository of your workspaces.' });
  on = false;
  now = 99999;
  cache.read('docs');
  assert.equal(sent.at(-1)[0], 'repo', 'nothing is sent while the connection is off');
});

test('nextAnswer waits for a read sent after it, not for one already on its way', async () => {
  const answers = [];
  const cache = new ReadCache({
    call: () => new Promise((resolve) => answers.push(resolve)),
    isOn: () => true,
    changed: () => {},
  });
  const tick = () => new Promise((r) => setImmediate(r));
  await cache.nextAnswer('jobs');
  cache.read('jobs');
  let settled = false;
  cache.nextAnswer('jobs').then(() => (settled = true));
  answers.shift()('before');
  await tick();
  assert.equal(settled, false, 'the read on its way told of the time before');
  cache.read('jobs');
  assert.equal(answers.length, 1, 'a new read is sent');
  answers.shift()('after');
  await tick();
  assert.equal(settled, true);
  assert.equal(cache.read('jobs').data, 'after');
});

test('a read that failed for a lost connection is read again once it is back, before its reuse time', async () => {
  let on = true;
  const answers = [];
  const cache = new ReadCache({
    call: () => new Promise((resolve, reject) => answers.push({ resolve, reject })),
    isOn: () => on,
    changed: () => {},
    now: () => 1000,
  });
  const tick = () => new Promise((r) => setImmediate(r));
  for (const [text, again] of [[LOST, true], [NOT_CONNECTED, true], [NO_ANSWER, false], ['That is not a repository of your workspaces.', false]]) {
    const args = { repo: text };
    cache.read('repo', args);
    on = false;
    answers.shift().reject(new Error(text));
    await tick();
    assert.deepEqual(cache.read('repo', args), { data: undefined, error: text }, 'shown while the connection is off');
    assert.equal(answers.length, 0, 'nothing is sent while it is off');
    on = true;
    const shown = cache.read('repo', args);
    assert.equal(answers.length, again ? 1 : 0, text);
    assert.deepEqual(shown, { data: undefined, error: again ? '' : text }, 'the line of a lost connection goes with it');
    if (!again) continue;
    answers.shift().resolve('read');
    await tick();
    assert.deepEqual(cache.read('repo', args), { data: 'read', error: '' });
  }
});
