// The real Claude Code 2.1.328 in a console of the real window, offline, in a git repository: its
// prompt writes hello.txt through a Write tool call of the stand-in Messages API, and the turn the
// hook events recorded lists that file. Skipped where npm cannot reach its registry.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeHome, claudeProgram, hasToolResult, offersTool, startMessagesApi } from './real_claude_support.mjs';
import { waitFor, desktopBus, startWindow } from './support.mjs';

let api;
let found;
let folder;

// One Write of hello.txt for the prompt, then a text; side requests (titles and the like) get text.
function reply(asked) {
  if (offersTool(asked, 'Write') && !hasToolResult(asked)) {
    return { tool: { name: 'Write', input: { file_path: join(folder, 'hello.txt'), content: 'hello\n' } } };
  }
  return 'Wrote hello.txt.';
}

function gitRepository(at, env) {
  const gitconfig = join(at, '..', 'gitconfig');
  writeFileSync(gitconfig, '[user]\n\tname = Test User\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n');
  Object.assign(env, { GIT_CONFIG_GLOBAL: gitconfig, GIT_CONFIG_NOSYSTEM: '1' });
  execFileSync('/bin/sh', ['-ec', 'git init -q && echo base > base.txt && git add -A && git commit -qm base'], { cwd: at, env });
}

before(async () => {
  found = claudeProgram();
  if (!found.program) {
    console.log(`# skipped: ${found.reason}`);
    return;
  }
  api = await startMessagesApi(reply);
});

after(() => api?.server.close());
desktopBus();

describe('a turn of the real Claude Code', { timeout: 200000 }, () => {
  let home;
  let driver;
  const page = (body, args) => driver.run(body, args);

  before(async () => {
    if (!found.program) return;
    home = claudeHome(found.program, api.port, gitRepository);
    folder = home.folder;
    driver = await startWindow(home);
  });

  after(() => driver?.stop());

  test('the prompt that writes hello.txt is one ended turn that added it', async (t) => {
    if (!found.program) return t.skip(found.reason);
    await driver.click('#btnNew');
    await page(`document.getElementById('newMode').value = 'acceptEdits'; done(true);`);
    await driver.typeInto('#newCwd', '\uE007');
    const id = await waitFor('the console', () => page(`done(document.querySelector('.tb-console:not([hidden])')?.dataset.session ?? null)`));
    const textarea = '.tb-console:not([hidden]) .xterm-helper-textarea';
    await waitFor('Claude to take input', async () => (await page(`done(document.getElementById('barState').textContent)`)) === 'ready', 60000);
    await driver.typeInto(textarea, 'write hello.txt');
    await driver.typeInto(textarea, '\uE007');
    const turns = await waitFor(
      'the ended turn',
      async () => {
        const answer = await driver.invoke('turns_list', { session: id });
        return answer.ok && answer.value.length === 1 && answer.value[0].after !== null && answer.value;
      },
      90000,
    ).catch((error) => {
      console.log(home.log());
      throw error;
    });
    assert.equal(readFileSync(join(folder, 'hello.txt'), 'utf8'), 'hello\n');
    assert.deepEqual(turns[0].files, [{ status: 'A', path: 'hello.txt' }]);
    assert.equal(turns[0].label, 'write hello.txt');
    assert.equal(turns[0].lazy, false);
    assert.ok(existsSync(join(home.data, 'turns', `${id}.json`)));
    assert.match(home.log(), /INFO {2}turn {2}\S{8} ended: 1 file\(s\) changed/);
  });
});
