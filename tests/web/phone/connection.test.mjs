import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CALL_LIMIT_MS, Connection, LOST, NO_ANSWER, NOT_CONNECTED, REFUSED } from '../../../web/phone/connection.js';

// Timers that run only when the test moves the clock.
function clock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimeout: (fn, ms) => (timers.set(next, { fn, at: now + ms }), next++),
    clearTimeout: (id) => timers.delete(id),
    now: () => now,
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

function setup() {
  const time = clock();
  const sockets = [];
  const states = [];
  const events = [];
  let refusals = 0;
  const conn = new Connection({
    timers: time,
    makeSocket: () => {
      const socket = { sent: [], opened: time.now(), send: (text) => socket.sent.push(JSON.parse(text)), close: () => socket.onclose?.() };
      sockets.push(socket);
      return socket;
    },
    onState: (state) => states.push(state),
    onEvent: (event) => events.push(event),
    onNeverOpened: () => refusals++,
  });
  return { time, sockets, states, events, conn, refusals: () => refusals };
}

test('a computer that is off is tried 1, 2, 3, 4, 5, 6, 6 s apart, and at once when the page is shown', () => {
  const { time, sockets, states, conn, refusals } = setup();
  conn.start();
  assert.deepEqual(states, ['connecting']);
  for (let i = 0; i < 7; i++) {
    const count = sockets.length;
    sockets.at(-1).onclose();
    while (sockets.length === count) time.advance(100);
  }
  const starts = sockets.map((s) => s.opened);
  assert.deepEqual(starts.slice(1).map((t, i) => t - starts[i]), [1000, 2000, 3000, 4000, 5000, 6000, 6000]);
  assert.equal(refusals(), 7, 'each socket that never opened asks the greeting');
  sockets.at(-1).onclose();
  conn.poke();
  assert.equal(sockets.length, 9, 'showing the page tries at once');
  sockets.at(-1).onopen();
  assert.equal(conn.state, 'on');
  sockets.at(-1).onclose();
  time.advance(1000);
  assert.equal(sockets.length, 10, 'after a socket that opened the count starts again at 1 s');
});

test('calls: replies by id, refusals, the 20 s limit, a late reply dropped, lost and unsent calls', async () => {
  const { time, sockets, events, conn } = setup();
  assert.equal(await conn.call('repos').catch((e) => e.message), NOT_CONNECTED);
  conn.start();
  const socket = sockets[0];
  socket.onopen();
  const ok = conn.call('repos', { a: 1 });
  const refused = conn.call('git', {});
  const plain = conn.call('git', {});
  const late = conn.call('docs');
  assert.deepEqual(socket.sent.map((m) => [m.id, m.cmd]), [[1, 'repos'], [2, 'git'], [3, 'git'], [4, 'docs']]);
  socket.onmessage({ data: JSON.stringify({ id: 1, ok: true, result: [7] }) });
  socket.onmessage({ data: JSON.stringify({ id: 2, ok: false, error: 'No.' }) });
  socket.onmessage({ data: JSON.stringify({ id: 3, ok: false }) });
  socket.onmessage({ data: 'not json' });
  socket.onmessage({ data: JSON.stringify({ ev: 'sessions', list: [] }) });
  assert.deepEqual(await ok, [7]);
  assert.equal(await refused.catch((e) => e.message), 'No.');
  assert.equal(await plain.catch((e) => e.message), REFUSED);
  time.advance(CALL_LIMIT_MS);
  assert.equal(await late.catch((e) => e.message), NO_ANSWER);
  socket.onmessage({ data: JSON.stringify({ id: 4, ok: true, result: 1 }) });
  assert.deepEqual(events, [{ ev: 'sessions', list: [] }]);
  const waiting = conn.call('repo');
  socket.onclose();
  assert.equal(await waiting.catch((e) => e.message), LOST);
});
