import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRegistry } from '../../../web/desktop/core/registry.js';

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
