import { test } from 'node:test';
import assert from 'node:assert/strict';
import { folderLine } from '../../../../web/desktop/activity/model.js';
import { ownName } from '../../../../web/desktop/core/records.js';
import { createDidNotes, REPEAT_MS } from '../../../../web/desktop/phone_do/did_notes.js';

const S = 'aaaaaaaa-1111-2222-3333-444444444444';
const NEW = 'bbbbbbbb-1111-2222-3333-444444444444';

function fixture() {
  const world = { now: 1000, added: [] };
  const records = { [S]: { id: S, cwd: '/w/app', name: 'nav' }, [NEW]: { id: NEW, cwd: '/w/app', name: '', autoTitle: '' } };
  const note = createDidNotes({
    session: (id) => records[id] ?? null,
    sessionName: ownName,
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

test('a session still called after its folder is not named in the entry, and its folder line shows', () => {
  const { world, note } = fixture();
  note({ phone: 'Pixel', what: 'start', detail: { session: NEW } });
  note({ phone: 'Pixel', what: 'end', detail: { session: S } });
  const [start, end] = world.added.map(([kind, text, cwd, sid]) => ({ kind, text, cwd, sid }));
  assert.deepEqual([start.text, folderLine(start)], ['Started from Pixel', 'app']);
  assert.deepEqual([end.text, folderLine(end)], ['Session ended from Pixel: nav', 'app']);
});
