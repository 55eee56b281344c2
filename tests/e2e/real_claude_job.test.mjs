// Job runs of the real Claude Code 2.1.328, offline, through the real command bodies (tb-driver):
// the stand-in of the Messages API asks for one Write, which only a job allowed to edit may do.
// Skipped with a line saying why where npm cannot install the package.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeHome, claudeProgram, hasToolResult, startMessagesApi } from './real_claude_support.mjs';
import { buildDir, driverCommands, lineChild } from './support.mjs';

const DONE = 'Wrote the greeting.\nSTATUS: ok - the greeting is there';

describe('job runs of the real Claude Code', { timeout: 240000 }, () => {
  let found;
  let api;
  let home;
  let driver;
  let call;
  // What each answer of the stand-in reports it used; a test may make the answers dear.
  const tokens = { input: 10, output: 12 };

  const finished = (jobId) =>
    driver.next(`the end of a run of ${jobId}`, (line) => line.event === 'job-run' && line.payload.job_id === jobId && line.payload.status !== 'running', 180000);

  async function runJob(name, permissions, maxCost = null) {
    const input = {
      id: null,
      name,
      folder: home.folder,
      prompt: 'Write hello.txt with a greeting.',
      cron: '0 9 * * *',
      enabled: false,
      permissions,
      notify: 'never',
      timeout_min: 3,
      model: null,
      secrets: [],
      kind: null,
      max_cost: maxCost,
    };
    const id = await call('job_save', { input });
    await call('job_run', { id });
    return (await finished(id)).payload;
  }

  before(async () => {
    found = claudeProgram();
    if (!found.program) return console.log(`# skipped: ${found.reason}`);
    api = await startMessagesApi((asked) => {
      const tools = Array.isArray(asked.tools) ? asked.tools.map((tool) => tool.name) : [];
      if (!tools.includes('Write') || hasToolResult(asked)) return DONE;
      return { tool: { name: 'Write', input: { file_path: join(home.folder, 'hello.txt'), content: 'hello\n' } } };
    }, tokens);
    home = claudeHome(found.program, api.port);
    driver = lineChild(join(buildDir, 'tb-driver'), [], { env: home.env });
    call = driverCommands(driver);
    await driver.next('the driver', (line) => line.ready);
  });

  after(() => {
    driver?.child.stdin.end();
    api?.server.close();
  });

  test('a job without edit may not write the file', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const record = await runJob('Read only', { read: true });
    assert.equal(record.status, 'ok', JSON.stringify(record));
    assert.equal(record.summary, 'the greeting is there');
    assert.equal(record.report, 'Wrote the greeting.');
    assert.equal(record.turns, 2);
    assert.equal(typeof record.cost_usd, 'number');
    assert.match(record.session_id, /^[0-9a-f-]{36}$/);
    assert.equal(existsSync(join(home.folder, 'hello.txt')), false);
  });

  test('a job with edit writes it', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const record = await runJob('Editor', { edit: true });
    assert.equal(record.status, 'ok', JSON.stringify(record));
    assert.equal(record.turns, 2);
    assert.equal(record.exit_code, 0);
    assert.equal(readFileSync(join(home.folder, 'hello.txt'), 'utf8'), 'hello\n');
  });

  // Claude Code stops once its budget is spent and prints a result without a reply.
  test('a job over its budget says so', async (t) => {
    if (!found.program) return t.skip(found.reason);
    tokens.input = 100000;
    t.after(() => (tokens.input = 10));
    const record = await runJob('Dear', { read: true }, 0.01);
    assert.equal(record.status, 'error', JSON.stringify(record));
    assert.equal(record.error, 'Reached maximum budget ($0.01)');
    assert.equal(record.summary, 'Reached maximum budget ($0.01)');
    assert.equal(record.exit_code, 1);
    assert.ok(record.cost_usd > 0.01, JSON.stringify(record));
    assert.ok(record.turns >= 1, JSON.stringify(record));
  });
});
