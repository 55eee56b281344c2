// The states of a folder's `.mcp.json` servers beside what the real Claude Code 2.1.328 reports for
// the same files: the recorded cases of where it keeps its choices, `session_mcp` through the real
// command body (tb-driver), then `claude mcp get` of each server, offline. Skipped with a line saying
// why where npm cannot install the package.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { claudeProgram } from './claude_package.mjs';
import { buildDir, driverCommands, lineChild, tempHome, useTestGit } from './support.mjs';

const recorded = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'claude-code-2.1.328', 'mcp-choices.json'), 'utf8'),
);

// The status line of `claude mcp get` as a state of ours.
function stateOf(output) {
  const status = output.split('\n').find((line) => line.trim().startsWith('Status:')) ?? output;
  if (status.includes('Pending approval')) return 'asks on first use';
  if (status.includes('Rejected')) return 'off';
  if (status.includes('Connected') || status.includes('Failed to connect')) return 'on';
  return `unknown: ${output.trim()}`;
}

describe('MCP states beside the real Claude Code', { timeout: 240000 }, () => {
  const found = claudeProgram();
  let home;
  let driver;
  let call;

  before(async () => {
    if (!found.program) return console.log(`# skipped: ${found.reason}`);
    home = tempHome();
    useTestGit(home);
    Object.assign(home.env, { CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1', DISABLE_AUTOUPDATER: '1' });
    driver = lineChild(join(buildDir, 'tb-driver'), [], { env: home.env });
    call = driverCommands(driver);
    await driver.next('the driver', (line) => line.ready);
  });

  after(() => driver?.child.stdin.end());

  recorded.cases.forEach((c, index) => {
    test(c.what, async (t) => {
      if (!found.program) return t.skip(found.reason);
      const dir = join(home.root, `case${index + 1}`);
      mkdirSync(dir);
      writeFileSync(join(dir, '.mcp.json'), JSON.stringify(recorded.mcp_json));
      if (c.setup) spawnSync('/bin/sh', ['-c', c.setup], { cwd: dir, env: home.env, stdio: 'ignore' });
      // The user's files of the case before.
      writeFileSync(join(home.root, '.claude.json'), '{}');
      rmSync(join(home.root, '.claude', 'settings.json'), { force: true });
      for (const [path, value] of Object.entries(c.files)) {
        const file = path.startsWith('~/') ? join(home.root, path.slice(2)) : join(dir, path);
        mkdirSync(dirname(file), { recursive: true });
        writeFileSync(file, JSON.stringify(value).replaceAll('{dir}', dir));
      }
      // In a folder it was never trusted in, Claude Code shows every server not switched off as
      // pending, whatever the files say.
      const cwd = join(dir, c.cwd ?? '.');
      const claudeJson = JSON.parse(readFileSync(join(home.root, '.claude.json'), 'utf8'));
      claudeJson.hasCompletedOnboarding = true;
      claudeJson.projects ??= {};
      for (const folder of [dir, cwd]) claudeJson.projects[folder] = { ...claudeJson.projects[folder], hasTrustDialogAccepted: true };
      writeFileSync(join(home.root, '.claude.json'), JSON.stringify(claudeJson));

      // Ours first: Claude Code moves the folder entry's choices out when it runs.
      const ours = {};
      for (const row of await call('session_mcp', { cwd })) if (row.path === join(dir, '.mcp.json')) ours[row.name] = row.state;
      const theirs = {};
      for (const name of Object.keys(recorded.mcp_json.mcpServers)) {
        const run = spawnSync(found.program, ['mcp', 'get', name], { cwd, env: home.env, encoding: 'utf8', timeout: 60000 });
        theirs[name] = stateOf(`${run.stdout}${run.stderr}`);
      }
      assert.deepEqual(theirs, c.states, 'the recorded states');
      assert.deepEqual(ours, theirs);
    });
  });
});
