import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createDidNotes, REPEAT_MS } from '../../../../web/desktop/phone_do/did_notes.js';

const S = 'aaaaaaaa-1111-2222-3333-444444444444';

function fixture() {
  const world = { now: 1000, added: [] };
  const records = { [S]: { id: S, cwd: '/w/app', name: 'nav' } };
  const note = createDidNotes({
    session: (id) => records[id] ?? null,
    sessionName: (record) => record.name,
    jobName: (id) => (id === 'j1' ? 'Nightly' : ''),
    now: () => world.now,
    add: (...entry) => world.added.push(entry),
  });
  return { world, note };
}

const answer = { phone: 'Pixel', what: 'answer', detail: { session: S, how: 'allow' } };

test('the same sentence within two minutes is one Activity entry; later or different, another', () => {
  const { world, note } = fixture();
  assert.equal(note(answer), true);
  world.now += REPEAT_MS - 1;
  assert.equal(note(answer), false);
  assert.equal(note({ ...answer, detail: { session: S, how: 'deny' } }), true);
  assert.equal(note(answer), true, 'not equal to the previous one');
  world.now += REPEAT_MS;
  assert.equal(note(answer), true);
  assert.deepEqual(world.added.map((entry) => entry[1]), [
    'Allowed from Pixel: nav',
    'Refused from Pixel: nav',
    'Allowed from Pixel: nav',
    'Allowed from Pixel: nav',
  ]);
  assert.deepEqual(world.added[0], ['phone', 'Allowed from Pixel: nav', '/w/app', S]);
});

test('an unlisted session gives the repository as the folder; jobs by name; unknown actions nothing', () => {
  const { world, note } = fixture();
  note({ phone: 'Pixel', what: 'commit', detail: { session: 'gone', repo: '/w/lib', push: true } });
  note({ phone: 'Pixel', what: 'run_job', detail: { job: 'j1' } });
  assert.equal(note({ phone: 'Pixel', what: 'photo', detail: {} }), false);
  assert.equal(note({ phone: 'Pixel', what: 'message', detail: null }), true);
  assert.deepEqual(world.added, [
    ['phone', 'Commit made from Pixel, and pushed', '/w/lib', ''],
    ['phone', 'Job started from Pixel: Nightly', '', ''],
    ['phone', 'Message sent from Pixel', '', ''],
  ]);
});
