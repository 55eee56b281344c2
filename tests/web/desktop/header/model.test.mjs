import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  REMOTE_BUSY,
  REMOTE_IN_TERMINAL,
  REMOTE_NOT_ON,
  closeText,
  remoteView,
  resumeText,
  rewindRefusal,
  stateView,
  subLine,
  turnOffRefusal,
  usageView,
} from '../../../../web/desktop/header/model.js';
import { contextMeter, moneyText, tokenText } from '../../../../web/desktop/core/formats.js';

const record = (fields = {}) => ({ id: 's1', cwd: '/home/u/app', status: 'idle', running: true, external: false, ...fields });

test('the sub line names the worktree, the folder and a plain terminal', () => {
  assert.equal(subLine(record()), '/home/u/app');
  assert.equal(subLine(record({ worktree: 'tb-1234' })), 'worktree tb-1234  ·  /home/u/app');
  assert.equal(subLine(record({ external: true, running: false })), '/home/u/app  ·  running in a plain terminal');
});

test('the state text carries the permission mode and its tooltip', () => {
  assert.deepEqual(stateView(record({ status: 'needs', permMode: 'acceptEdits' })), {
    text: 'needs you, auto-edit',
    title: 'Edits are accepted without asking; commands still ask',
    className: 'state st-needs',
  });
  assert.deepEqual(stateView(record({ status: 'working', permMode: 'default' })), { text: 'working', title: '', className: 'state st-working' });
});

test('Resume and Close say what they will do', () => {
  const cases = [
    // [what, fields, resume, close]
    ['running', {}, '', 'Close'],
    ['ended with a transcript', { running: false, status: 'exited', hasTranscript: true }, 'Resume', 'Remove'],
    ['ended without one', { running: false, status: 'exited' }, 'Start', 'Remove'],
    ['suspended', { running: false, status: 'suspended', hasTranscript: true }, 'Resume', 'Remove'],
    ['external, not running', { running: false, external: true, hasTranscript: true }, 'Adopt here', 'Remove'],
    ['done, not running here', { running: false, status: 'done' }, '', 'Remove'],
  ];
  for (const [what, fields, resume, close] of cases) {
    assert.equal(resumeText(record(fields)), resume, what);
    assert.equal(closeText(record(fields)), close, what);
  }
});

test('a Remote Control answer counts only while fresh for a session that runs', () => {
  const started = 1_000_000;
  const active = (atMs, url = 'https://claude.ai/code/s') => ({ active: true, url, at_ms: atMs });
  const cases = [
    // [what, answer, record fields, on]
    ['recorded after the start', active(started + 10), { spawnedAt: started }, true],
    ['5 s before the start', active(started - 5000), { spawnedAt: started }, true],
    ['older than 5 s before the start', active(started - 5001), { spawnedAt: started }, false],
    ['never started here', active(1), {}, true],
    ['external, whatever its age', active(1), { external: true, running: false, spawnedAt: started }, true],
    ['external but ended', active(started), { external: true, running: false, status: 'exited' }, false],
    ['not running here', active(started), { running: false, status: 'suspended' }, false],
    ['an ended state', { active: false, url: null, at_ms: started }, {}, false],
    ['no answer', null, {}, false],
  ];
  for (const [what, answer, fields, on] of cases) assert.equal(Boolean(remoteView(answer, record(fields))), on, what);
  assert.deepEqual(remoteView(active(1), record()), { on: true, url: 'https://claude.ai/code/s' });
  assert.deepEqual(remoteView(active(1, 'javascript:alert(1)'), record()), { on: true, url: null }, 'only web addresses open');
});

test('turning Remote Control off needs a session idle here, and says why not', () => {
  assert.equal(turnOffRefusal(record(), false, true), REMOTE_NOT_ON);
  assert.equal(turnOffRefusal(record(), false, false), '');
  assert.equal(turnOffRefusal(record({ running: false, external: true }), true, false), REMOTE_IN_TERMINAL);
  for (const status of ['working', 'needs', 'starting']) assert.equal(turnOffRefusal(record({ status }), true, false), REMOTE_BUSY, status);
  for (const status of ['idle', 'done']) assert.equal(turnOffRefusal(record({ status }), true, false), null, status);
  assert.equal(rewindRefusal(record({ status: 'done' })), null);
  assert.notEqual(rewindRefusal(record({ status: 'working' })), null);
  assert.notEqual(rewindRefusal(record({ running: false })), null);
});

test('the usage part shows context and cost, and names the agents', () => {
  assert.equal(usageView({ ctx_tokens: 0, cost: 3 }), null);
  const view = usageView({
    ctx_tokens: 182_000,
    ctx_limit: 200_000,
    cost: 4.5,
    estimated: true,
    agents: 2,
    agent_tokens: { input: 1000, output: 500, cache_read: 10_000, cache_write: 0 },
    agent_cost: 0.25,
  });
  assert.equal(view.contextText, '91% context');
  assert.equal(view.meter.level, 'full');
  assert.equal(view.meter.title, 'Context 91% full: 182k of 200k tokens - Claude will compact the conversation soon');
  assert.equal(view.cost, '$4.50');
  assert.equal(
    view.costTitle,
    'Cost of this session so far, at API prices (from the transcripts, at list price). Includes its 2 agents: 12k tokens, $0.25.',
  );
  assert.equal(usageView({ ctx_tokens: 10, ctx_limit: 1000, cost: 0, agents: 1, agent_tokens: {}, agent_cost: 0 }).costTitle,
    'Cost of this session so far, at API prices. Includes its 1 agent: 0 tokens, $0.');
});

test('money, tokens and the context meter are written as the session rows write them', () => {
  const money = [[99.999, '$100.00'], [1234.5, '$1,235'], [0, '$0'], [-1, '$0'], [0.004, '$0.00'], [100, '$100']];
  for (const [cost, text] of money) assert.equal(moneyText(cost), text, String(cost));
  const tokens = [[999, '999'], [1000, '1k'], [999_499, '999k'], [999_500, '1M'], [1_250_000, '1.3M'], [9_960_000, '10M'], [12_400_000, '12M'], [999_500_000, '1B'], [1_550_000_000, '1.6B']];
  for (const [count, text] of tokens) assert.equal(tokenText(count), text, String(count));
  assert.deepEqual(
    [contextMeter({ ctx_tokens: 1, ctx_limit: 1000 }), contextMeter({ ctx_tokens: 700, ctx_limit: 1000 }), contextMeter({ ctx_tokens: 5000, ctx_limit: 1000 })].map(
      (meter) => [meter.percent, meter.level, meter.width],
    ),
    [[0, 'ok', 4], [70, 'warn', 70], [100, 'full', 100]],
  );
  assert.equal(contextMeter({ ctx_tokens: 5 }).percent, 0, 'no limit, no percentage');
});
