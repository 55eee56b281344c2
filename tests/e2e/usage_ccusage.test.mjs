// The usage report beside ccusage, the tool Claude Code users run to see their token use: on a
// generated corpus that keeps to the rules both apply alike, the tokens per day must agree; on the
// shape Claude Code 2.1.328 writes for a message of two content blocks they differ, as measured.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir, lineChild, tempHome } from './support.mjs';

const ccusage = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web', 'node_modules', 'ccusage', 'dist', 'index.js');
const missing = existsSync(ccusage) ? false : 'ccusage is not installed in web/node_modules (run npm ci in web/)';

const DAY_MS = 86_400_000;
const MODELS = ['claude-opus-4-7', 'claude-sonnet-4-6', 'claude-haiku-4-5', 'claude-sonnet-4-5'];

// A small deterministic random source.
function randomSource(seed) {
  let state = seed >>> 0;
  return (below) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state % below;
  };
}

function usage(random) {
  const five = random(2000);
  const hour = random(500);
  return {
    input_tokens: random(5000),
    cache_creation_input_tokens: five + hour + random(100),
    cache_read_input_tokens: random(90_000),
    output_tokens: 1 + random(900),
    cache_creation: { ephemeral_5m_input_tokens: five, ephemeral_1h_input_tokens: hour },
    service_tier: 'standard',
  };
}

function assistantLine({ id, requestId, model, usage: counts, at, sessionId, sidechain = false }) {
  const line = {
    parentUuid: null,
    isSidechain: sidechain,
    type: 'assistant',
    message: { id, type: 'message', role: 'assistant', model, content: [{ type: 'text', text: 'ok' }], usage: counts },
    uuid: `u-${id}-${at}`,
    timestamp: new Date(at).toISOString(),
    cwd: '/home/user/proj',
    sessionId,
    version: '2.1.328',
  };
  if (requestId) line.requestId = requestId;
  return JSON.stringify(line);
}

// Sessions in several project folders over the last 20 days, with subagents, messages written as
// two lines that carry their requestId, prompts, cost records and a line that is not JSON.
function writeCorpus(projects, now) {
  const random = randomSource(7);
  const today = Math.floor(now / DAY_MS) * DAY_MS;
  let n = 0;
  for (let s = 0; s < 24; s++) {
    const sessionId = `${String(s).padStart(8, '0')}-0000-4000-8000-000000000000`;
    const folder = join(projects, `-home-user-proj${s % 4}`);
    mkdirSync(folder, { recursive: true });
    const lines = ['not json at all'];
    const start = today - random(20) * DAY_MS;
    const span = Math.max(1, Math.min(now, start + 3 * DAY_MS) - start);
    const times = Array.from({ length: 10 + random(30) }, () => start + random(span)).sort((a, b) => a - b);
    let cost = 0;
    for (const at of times) {
      lines.push(JSON.stringify({ type: 'user', message: { role: 'user', content: 'go on' }, timestamp: new Date(at).toISOString(), sessionId }));
      const message = { id: `msg_${++n}`, requestId: `req_${n}`, model: MODELS[random(MODELS.length)], usage: usage(random), at, sessionId };
      lines.push(assistantLine(message));
      if (random(3) === 0) lines.push(assistantLine(message)); // a second content block
      cost += 0.01 * (1 + random(50));
      if (random(4) === 0) lines.push(JSON.stringify({ type: 'cost-state', sessionId, totalCostUSD: cost }));
    }
    writeFileSync(join(folder, `${sessionId}.jsonl`), lines.join('\n') + '\n');
    if (s % 3 === 0) {
      const agents = join(folder, sessionId, 'subagents');
      mkdirSync(agents, { recursive: true });
      const agentLines = times.slice(0, 5).map((at) =>
        assistantLine({ id: `msg_${++n}`, requestId: `req_${n}`, model: 'claude-haiku-4-5', usage: usage(random), at: at + 1000, sessionId, sidechain: true }),
      );
      writeFileSync(join(agents, 'agent-a1.jsonl'), agentLines.join('\n') + '\n');
    }
  }
}

async function usageReport(home, days) {
  const driver = lineChild(join(buildDir, 'tb-driver'), [], { env: { ...home.env, TZ: 'UTC' } });
  await driver.next('the driver ready', (line) => line.ready);
  driver.send(JSON.stringify({ id: 1, cmd: 'usage_report', args: { days } }));
  const answer = await driver.next('the report', (line) => line.id === 1, 60000);
  driver.child.stdin.end();
  await driver.exited;
  assert.equal(answer.ok, true, answer.error);
  return answer.result;
}

function ccusageDaily(home) {
  const text = execFileSync(process.execPath, [ccusage, 'daily', '--json', '--offline', '--timezone', 'UTC'], {
    env: { ...home.env, TZ: 'UTC', CLAUDE_CONFIG_DIR: join(home.root, '.claude'), NO_COLOR: '1' },
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  return JSON.parse(text);
}

const ours = (day) => ({ input: day.tokens.input, output: day.tokens.output, cache_read: day.tokens.cache_read, cache_write: day.tokens.cache_write });
const theirs = (day) => ({ input: day.inputTokens, output: day.outputTokens, cache_read: day.cacheReadTokens, cache_write: day.cacheCreationTokens });
const none = { input: 0, output: 0, cache_read: 0, cache_write: 0 };

test('the tokens of every day of the window equal ccusage daily', { skip: missing, timeout: 120000 }, async (t) => {
  const home = tempHome();
  writeCorpus(join(home.root, '.claude', 'projects'), Date.now());
  const report = await usageReport(home, 30);
  const daily = ccusageDaily(home);
  const byDate = new Map(daily.daily.map((day) => [day.date, day]));
  assert.equal(report.days.length, 30);
  let counted = 0;
  for (const day of report.days) {
    const other = byDate.get(day.day);
    assert.deepEqual(ours(day), other ? theirs(other) : none, day.day);
    if (other) counted++;
  }
  assert.ok(counted >= 5, `only ${counted} days had usage`);
  assert.equal(byDate.size, counted, 'ccusage saw no day outside the window');
  const cost = report.days.reduce((sum, day) => sum + day.cost, 0);
  t.diagnostic(`cost over the window: ours $${cost.toFixed(4)} (prices as of ${report.prices_as_of}), ccusage $${daily.totals.totalCost.toFixed(4)}`);
});

// Claude Code 2.1.328 writes a message of two content blocks as two lines with one message id and
// the same usage, with a requestRef and no requestId: ccusage counts both lines, we count it once.
test('a message written as two lines without requestId: ccusage counts it twice', { skip: missing, timeout: 120000 }, async () => {
  const home = tempHome();
  const folder = join(home.root, '.claude', 'projects', '-home-user-proj');
  mkdirSync(folder, { recursive: true });
  const sessionId = 'b7d0c2a6-3f3e-4c55-9a54-3c2f6f2d9e10';
  const counts = { input_tokens: 1200, cache_creation_input_tokens: 300, cache_read_input_tokens: 5000, output_tokens: 80 };
  const at = Date.now() - 60_000;
  const line = (id, block) => {
    const record = JSON.parse(assistantLine({ id, model: 'claude-sonnet-4-5', usage: counts, at, sessionId }));
    record.message.content = [block];
    record.requestRef = `ref-${id}`;
    return JSON.stringify(record);
  };
  const lines = [
    line('msg_d2534ceee99c43ecb971', { type: 'text', text: 'I will write the file.' }),
    line('msg_d2534ceee99c43ecb971', { type: 'tool_use', id: 'toolu_1', name: 'Write', input: { file_path: 'hello.txt', content: 'hello' } }),
    line('msg_2cf344b1495344049241', { type: 'text', text: 'Done.' }),
  ];
  writeFileSync(join(folder, `${sessionId}.jsonl`), lines.join('\n') + '\n');
  const report = await usageReport(home, 2);
  const daily = ccusageDaily(home);
  assert.equal(report.days[0].tokens.input + report.days[1].tokens.input, 2400, "Claude Code's own result says 2,400");
  assert.equal(daily.totals.inputTokens, 3600);
});
