import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  spawnArgs,
  resumeArgs,
  modeModelArgs,
  singleWorktreeArgs,
  planTries,
  checkStartValues,
  argValue,
  withoutTryNumber,
} from '../../../../web/desktop/core/spawn_args.js';

const ID = '3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f';

test('a new session in a git folder with a worktree and a prompt', () => {
  const record = { id: ID, name: '' };
  const extra = [...modeModelArgs('', ''), ...singleWorktreeArgs(ID, 'hi', true)];
  assert.deepEqual(spawnArgs(record, extra, '  hi '), ['--session-id', ID, '--worktree', 'tb-3f2a9c1e', '--', 'hi']);
});

test('argument order: id, name, extras (mode, model, worktree), then -- and the prompt', () => {
  const record = { id: ID, name: 'Fix nav' };
  const extra = [...modeModelArgs('plan', 'opus'), ...singleWorktreeArgs(ID, '', true)];
  assert.deepEqual(spawnArgs(record, extra, ''), [
    '--session-id', ID, '--name', 'Fix nav', '--permission-mode', 'plan', '--model', 'opus', '--worktree',
  ]);
  assert.deepEqual(singleWorktreeArgs(ID, 'x', false), []);
  assert.deepEqual(resumeArgs(ID), ['--resume', ID]);
  assert.equal(argValue(spawnArgs(record, extra), '--model'), 'opus');
  assert.equal(argValue(['--model'], '--model'), '');
});

test('the mode "default" passes no --permission-mode', () => {
  assert.deepEqual(modeModelArgs('default', ''), []);
  assert.deepEqual(modeModelArgs('', ' sonnet '), ['--model', 'sonnet']);
});

test('a model, name or mode beginning with "-" is refused', () => {
  assert.throws(() => modeModelArgs('', '--dangerously-skip-permissions'), /A model name cannot begin with "-"/);
  assert.throws(() => modeModelArgs('-x', ''), /A permission mode cannot begin with "-"/);
  assert.throws(() => spawnArgs({ id: ID, name: '-p' }, [], 'hi'), /A session name cannot begin with "-"/);
  assert.equal(checkStartValues({ name: ' -x', model: 'opus' }), 'A session name cannot begin with "-".');
  assert.equal(checkStartValues({ name: 'a-b', model: 'claude-opus-4' }), null);
  // A prompt may begin with "-": it follows "--".
  assert.deepEqual(spawnArgs({ id: ID, name: '' }, [], '-v'), ['--session-id', ID, '--', '-v']);
});

test('three tries are one group named (try 1)..(try 3) with their own worktrees', () => {
  const groupId = 'ab-12cd-9e8f-0000';
  const plans = planTries({ groupId, name: '', prompt: 'Fix the nav bar\nand the footer', tries: 3 });
  assert.deepEqual(
    plans.map((plan) => plan.fields.name),
    ['Fix the nav bar (try 1)', 'Fix the nav bar (try 2)', 'Fix the nav bar (try 3)'],
  );
  for (const [i, plan] of plans.entries()) {
    assert.equal(plan.fields.group, groupId);
    assert.equal(plan.fields.tryNo, i + 1);
    assert.equal(plan.fields.tries, 3);
    assert.equal(plan.fields.groupTask, 'Fix the nav bar\nand the footer');
    assert.deepEqual(plan.worktree, ['--worktree', `try-ab12cd-${i + 1}`]);
  }
});

test('the tries base name: the given name, else the prompt cut to 40, without leading dashes', () => {
  const long = 'x'.repeat(50);
  assert.equal(planTries({ groupId: 'g', name: '', prompt: long, tries: 2 })[0].fields.name, `${'x'.repeat(39)}… (try 1)`);
  assert.equal(planTries({ groupId: 'g', name: ' Nav ', prompt: 'p', tries: 2 })[1].fields.name, 'Nav (try 2)');
  const dashed = planTries({ groupId: 'g', name: '', prompt: '- fix it', tries: 2 })[0].fields;
  assert.deepEqual(spawnArgs({ id: ID, name: dashed.name }).slice(2), ['--name', 'fix it (try 1)']);
  assert.equal(withoutTryNumber('Nav (try 2)'), 'Nav');
});
