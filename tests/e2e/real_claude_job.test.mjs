// Job runs of the real Claude Code 2.1.328, offline, through the real command bodies (tb-driver):
// the stand-in of the Messages API asks for one Write, which only a job allowed to edit may do; and a
// judge of tries, which may not write whatever the settings files allow. Skipped with a line saying
// why where npm cannot install the package.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeHome, claudeProgram, hasToolResult, offersTool, promptOf, startMessagesApi } from './real_claude_support.mjs';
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

// The tool results the conversation holds so far, as text.
function toolResults(asked) {
  return (asked.messages ?? []).flatMap((message) =>
    Array.isArray(message?.content) ? message.content.filter((part) => part?.type === 'tool_result').map((part) => JSON.stringify(part.content)) : [],
  );
}

describe('a judge of tries run by the real Claude Code', { timeout: 240000 }, () => {
  let found;
  let api;
  let home;
  let driver;
  let call;
  // Whether Write was ever offered, and what each tool call gave back.
  let offeredWrite = false;
  let results = [];
  const allowEverything = JSON.stringify({ permissions: { allow: ['Bash(*)', 'Write', 'Edit'] } });

  before(async () => {
    found = claudeProgram();
    if (!found.program) return console.log(`# skipped: ${found.reason}`);
    // Asks to write into the main folder (Write when offered, else a shell command), then runs the
    // first try's diff, then recommends it.
    api = await startMessagesApi((asked) => {
      if (!Array.isArray(asked.tools) || asked.tools.length === 0) return 'ok';
      offeredWrite ||= offersTool(asked, 'Write');
      results = toolResults(asked);
      const target = join(home.folder, 'judged.txt');
      if (results.length === 0)
        return offersTool(asked, 'Write')
          ? { tool: { name: 'Write', input: { file_path: target, content: 'x\n' } } }
          : { tool: { name: 'Bash', input: { command: `touch ${target}`, description: 'Touch a file' } } };
      if (results.length === 1) {
        const diff = /`(git diff [0-9a-f]{12} [0-9a-f]{12})`/.exec(promptOf(asked))?.[1] ?? 'git diff';
        return { tool: { name: 'Bash', input: { command: diff, description: 'Show the first try' } } };
      }
      return 'Try 1 does it.\nSTATUS: ok - Recommend try 1: it does the task';
    });
    home = claudeHome(found.program, api.port, (folder, env) => {
      const git = (...args) => execFileSync('git', ['-c', 'user.name=a', '-c', 'user.email=a@b', ...args], { cwd: folder, env, stdio: 'ignore' });
      git('init', '-q');
      writeFileSync(join(folder, 'a.txt'), '1\n');
      git('add', 'a.txt');
      git('commit', '-qm', 'one');
      for (const name of ['t1', 't2']) git('worktree', 'add', '-q', join('.claude', 'worktrees', name));
      writeFileSync(join(folder, '.claude', 'worktrees', 't1', 'a.txt'), '2\n');
      writeFileSync(join(folder, '.claude', 'worktrees', 't2', 'b.txt'), '3\n');
      // Settings that allow every command and every write, the user's and the folder's own.
      writeFileSync(join(folder, '.claude', 'settings.local.json'), allowEverything);
    });
    mkdirSync(join(home.root, '.claude'), { recursive: true });
    writeFileSync(join(home.root, '.claude', 'settings.json'), allowEverything);
    driver = lineChild(join(buildDir, 'tb-driver'), [], { env: home.env });
    call = driverCommands(driver);
    await driver.next('the driver', (line) => line.ready);
  });

  after(() => {
    driver?.child.stdin.end();
    api?.server.close();
  });

  test('runs its diffs and writes nothing', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const tries = ['t1', 't2'].map((name) => ({ session: name, path: join(home.folder, '.claude', 'worktrees', name) }));
    const id = await call('tries_judge', { main: home.folder, task: 'Change a.txt', tries });
    const record = (
      await driver.next('the end of the judge', (line) => line.event === 'job-run' && line.payload.job_id === id && line.payload.status !== 'running', 180000)
    ).payload;
    assert.equal(record.status, 'ok', JSON.stringify(record));
    assert.equal(record.summary, 'Recommend try 1: it does the task');
    assert.equal(offeredWrite, false);
    assert.equal(existsSync(join(home.folder, 'judged.txt')), false);
    assert.equal(results.length, 2, JSON.stringify(results));
    assert.match(results[0], /needs approval/, 'the shell command is refused');
    assert.match(results[1], /-1\\n\+2/, 'the diff of the first try');
  });
});
