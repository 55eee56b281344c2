import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRegistry } from '../../../web/desktop/core/registry.js';

// A registry whose panes note, in `built`, their id when they are built.
function recording() {
  const built = [];
  const registry = createRegistry({});
  const add = (id, needs = [], more = {}) => registry.register({ id, needs, build: () => (built.push(id), {}), ...more });
  return { registry, built, add };
}

test('panes are built after the panes they need, else in the order they were registered', () => {
  const { registry, built, add } = recording();
  add('turns', ['header', 'jobs']);
  add('console');
  add('header', ['sessions']);
  add('sessions', ['console']);
  add('jobs');
  add('notify');
  registry.buildAll();
  assert.deepEqual(built, ['console', 'sessions', 'header', 'jobs', 'turns', 'notify']);
});

test('a need no pane meets, or panes that need each other, refuse the build before any pane is built', () => {
  const cases = [
    [[['git', ['header']]], /the pane git needs the pane header, which is not registered before it is built/],
    [[['plan', ['plan']]], /the panes plan -> plan need each other in a circle/],
    [
      [
        ['code', []],
        ['settings', ['updates']],
        ['guide', ['settings']],
        ['updates', ['guide']],
      ],
      /the panes settings -> updates -> guide -> settings need each other in a circle/,
    ],
  ];
  for (const [panes, refusal] of cases) {
    const { registry, built, add } = recording();
    for (const [id, needs] of panes) add(id, needs);
    assert.throws(() => registry.buildAll(), refusal);
    assert.deepEqual(built, [], 'nothing is built');
  }
});

test('panes registered after a build may need those built before; a built pane cannot need a later one', () => {
  const { registry, built, add } = recording();
  add('panels');
  registry.buildAll();
  add('activity', ['sessions']);
  add('sessions', ['panels']);
  registry.buildAll();
  assert.deepEqual(built, ['panels', 'sessions', 'activity']);

  const early = recording();
  early.add('panels', ['sessions']);
  assert.throws(() => early.registry.buildAll(), /the pane panels needs the pane sessions, which is not registered/);
});

test('a pane gets the panes it named and of each only what that one provides, read as it is now', () => {
  const registry = createRegistry({});
  const jobs = { jobs: [], load() {}, dialog: 'private' };
  registry.register({ id: 'jobs', provides: ['jobs', 'load'], build: () => jobs });
  registry.register({ id: 'search', build: () => ({ found: [] }) });
  let given = null;
  registry.register({ id: 'turns', needs: ['jobs'], build: (page, panes) => ((given = panes), {}) });
  registry.buildAll();

  assert.deepEqual(Object.keys(given), ['jobs']);
  assert.deepEqual(Object.keys(given.jobs), ['jobs', 'load']);
  assert.equal(given.jobs.dialog, undefined);
  assert.equal(given.jobs.load, jobs.load);
  jobs.jobs = [{ id: 'j1' }];
  assert.deepEqual(given.jobs.jobs, [{ id: 'j1' }], 'a member the pane replaces is read at its newest');
  assert.throws(() => {
    given.jobs.load = null;
  }, TypeError);
});

test('a pane that provides a member its build does not answer is refused', () => {
  const registry = createRegistry({});
  registry.register({ id: 'updates', provides: ['check', 'available'], build: () => ({ check() {} }) });
  assert.throws(() => registry.buildAll(), /the pane updates provides available, but its build answered none/);
});

test('a hook reaches the built panes that answer it, in order, also those registered and built after it was first told', () => {
  const registry = createRegistry({});
  const heard = [];
  const pane = (id) => ({ id, build: () => ({ id }), hooks: { seen: (self, a, b) => (heard.push(`${self.id} ${a} ${b}`), self.id) } });
  registry.register(pane('first'));
  assert.equal(registry.tell('seen', 1, 2), false, 'not built yet');
  registry.buildAll();
  assert.equal(registry.tell('seen', 1, 2), true);
  registry.register(pane('later'));
  registry.tell('seen', 3, 4);
  registry.buildAll();
  registry.tell('seen', 5, 6);
  assert.deepEqual(heard, ['first 1 2', 'first 3 4', 'first 5 6', 'later 5 6']);
  assert.equal(registry.ask('seen', 7, 8), 'first');
  assert.equal(registry.ask('unanswered'), undefined);
});
