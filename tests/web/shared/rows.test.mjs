import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sessionRows, pastRows, statusGroups, workspaceGroups, filterRows, needsCount, STATUS_LABELS } from '../../../web/shared/model.js';

const place = (cwd) => ({ ws: cwd.split('/')[1] ?? '', folder: cwd.split('/').slice(2).join('/') });

test('sessionRows: one row per session in order, empty texts for none, bg only when there is some', () => {
  const sessions = [
    { id: 'a', cwd: '/app/web', name: 'A', status: 'needs', unread: 2, lastMsg: 'Allow?', running: true, pinned: true, lastEvent: 50, permMode: 'plan', ask: 'Run ls?' },
    { id: 'b', cwd: '/lib', status: 'idle', unread: 0, lastMsg: '', running: false, lastEvent: 10 },
  ];
  const rows = sessionRows(sessions, (s) => s.name || 'unnamed', place, (id) => (id === 'a' ? 42 : undefined), (id) => (id === 'a' ? '1 shell running' : ''));
  assert.deepEqual(rows, [
    { id: 'a', name: 'A', status: 'needs', unread: 2, msg: 'Allow?', ws: 'app', folder: 'web', running: true, pinned: true, at: 50, mode: 'plan', ask: 'Run ls?', ctx: 42, bg: '1 shell running' },
    { id: 'b', name: 'unnamed', status: 'idle', unread: 0, msg: '', ws: 'lib', folder: '', running: false, pinned: false, at: 10, mode: '', ask: '', ctx: null },
  ]);
  assert.equal(STATUS_LABELS.needs, 'needs you');
  assert.equal(STATUS_LABELS.suspended, 'not running');
});

test('pastRows: not the open ones, newest first, at most 300, names from title or first prompt', () => {
  // modified_ms runs over 0..399 in a shuffled order (7919 is prime to 400)
  const past = Array.from({ length: 400 }, (_, i) => ({ id: `p${i}`, cwd: '/app', title: '', first_prompt: `prompt ${i}`, modified_ms: (i * 7919) % 400 }));
  const newest = past.find((p) => p.modified_ms === 399);
  Object.assign(past.find((p) => p.modified_ms === 398), { title: 'Titled' });
  Object.assign(past.find((p) => p.modified_ms === 397), { first_prompt: '' });
  const rows = pastRows(past, [newest.id], place);
  assert.equal(rows.length, 300);
  assert.deepEqual(rows.map((r) => r.at), Array.from({ length: 300 }, (_, i) => 398 - i));
  assert.deepEqual(rows[0], { id: rows[0].id, name: 'Titled', status: 'suspended', unread: 0, msg: '', ws: 'app', folder: '', running: false, pinned: false, at: 398, mode: '', ask: '', ctx: null, earlier: true });
  assert.equal(rows[1].name, 'Session');
  assert.equal(rows[2].name, `prompt ${rows[2].id.slice(1)}`);
});

const row = (id, status, extra = {}) => ({ id, name: id, status, ws: 'w', folder: '', running: true, pinned: false, at: 0, ...extra });

test('statusGroups: running live rows only, in four groups, pinned then newest first', () => {
  const rows = [
    row('old-needs', 'needs', { at: 1 }),
    row('new-needs', 'needs', { at: 9 }),
    row('pinned-needs', 'needs', { at: 0, pinned: true }),
    row('starting', 'starting', { at: 5 }),
    row('working', 'working', { at: 3 }),
    row('idle', 'idle'),
    row('exited', 'exited'),
    row('suspended', 'suspended'),
    row('stopped-done', 'done', { running: false }),
  ];
  assert.deepEqual(
    statusGroups(rows).map((g) => [g.key, g.title, g.rows.map((r) => r.id)]),
    [
      ['needs', 'Needs you', ['pinned-needs', 'new-needs', 'old-needs']],
      ['working', 'Working', ['starting', 'working']],
      ['idle', 'Ready', ['idle']],
    ],
  );
});

test('workspaceGroups: needs, running, rest; earlier rows newest first; groups with rows first', () => {
  const rows = [
    row('done-off', 'done', { ws: 'beta', running: false, at: 9 }),
    row('working', 'working', { ws: 'beta', at: 1 }),
    row('needs', 'needs', { ws: 'beta', running: false, at: 0 }),
    row('a1', 'idle', { ws: 'alpha', at: 1 }),
  ];
  const earlier = [
    { id: 'working', ws: 'beta', at: 99 },
    { id: 'e-old', ws: 'beta', at: 1 },
    { id: 'e-new', ws: 'beta', at: 5 },
    { id: 'only', ws: 'aardvark', at: 3 },
  ];
  const groups = workspaceGroups(rows, earlier);
  assert.deepEqual(
    groups.map((g) => [g.ws, g.rows.map((r) => r.id), g.earlier.map((r) => r.id)]),
    [
      ['alpha', ['a1'], []],
      ['beta', ['needs', 'working', 'done-off'], ['e-new', 'e-old']],
      ['aardvark', [], ['only']],
    ],
  );
});

test('filterRows matches every word in name, workspace and folder; needsCount counts needs', () => {
  const rows = [row('Fix login', 'needs', { ws: 'web', folder: 'src/auth' }), row('Docs', 'idle', { ws: 'site' }), row('x', 'needs')];
  assert.deepEqual(filterRows(rows, 'WEB auth').map((r) => r.id), ['Fix login']);
  assert.deepEqual(filterRows(rows, 'login site'), []);
  assert.equal(filterRows(rows, '  ').length, 3);
  assert.equal(needsCount(rows), 2);
});
