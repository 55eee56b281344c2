// The real Claude Code 2.1.328, offline, in consoles started with --permission-mode manual through the
// real command bodies (tb-driver), and a paired phone on the real gateway: Claude's question to write a
// file reaches the phone; answered in the console it leaves the phone's list, and denied from the phone
// the file stays unwritten and Claude is told why. Skipped where npm cannot install the package.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeHome, claudeProgram, hasToolResult, offersTool, promptOf, startMessagesApi } from './real_claude_support.mjs';
import { PhoneSocket, pairPhone } from './phone_socket.mjs';
import { buildDir, driverCommands, freePort, lineChild, waitFor } from './support.mjs';

// The transcripts' text under the home's Claude Code projects.
function transcripts(home) {
  const root = join(home, '.claude', 'projects');
  if (!existsSync(root)) return '';
  let text = '';
  for (const folder of readdirSync(root))
    for (const file of readdirSync(join(root, folder)))
      if (file.endsWith('.jsonl')) text += readFileSync(join(root, folder, file), 'utf8');
  return text;
}

// The chat's tool lines, as the phone reads them, of the session whose first prompt was `prompt`.
async function toolLines(phone, home, prompt) {
  const root = join(home, '.claude', 'projects');
  for (const folder of existsSync(root) ? readdirSync(root) : []) {
    for (const file of readdirSync(join(root, folder))) {
      if (!file.endsWith('.jsonl') || !readFileSync(join(root, folder, file), 'utf8').includes(prompt)) continue;
      const reply = await phone.ask('chat', { session: file.slice(0, -'.jsonl'.length) });
      return reply.result.msgs.flatMap((msg) => msg.parts.filter((part) => part.kind === 'tool').map((part) => part.line));
    }
  }
  return [];
}

const plain = (screen) => screen.replace(/\x1b\[[0-9;?]*[ -/]*[@-~]/g, ' ').replace(/\x1b[\]P][^\x07\x1b]*(\x07|\x1b\\)/g, '');

describe('permission questions of the real Claude Code on a phone', { timeout: 280000 }, () => {
  let found;
  let api;
  let home;
  let driver;
  let phone;
  let call;

  async function startConsole(id, prompt) {
    await call('session_spawn', {
      id,
      cwd: home.folder,
      args: ['--permission-mode', 'manual', '--', prompt],
      cols: 120,
      rows: 40,
    });
  }

  const list = (what, test) => phone.next(what, (message) => message.ev === 'asks' && test(message.list));

  before(async () => {
    found = claudeProgram();
    if (!found.program) return console.log(`# skipped: ${found.reason}`);
    api = await startMessagesApi((asked) => {
      const command = /run: (.+)$/.exec(promptOf(asked))?.[1];
      if (command) return offersTool(asked, 'Bash') && !hasToolResult(asked) ? { tool: { name: 'Bash', input: { command, description: 'A command' } } } : 'Done.';
      const file = /write (\S+)/.exec(promptOf(asked))?.[1];
      if (!file || !offersTool(asked, 'Write') || hasToolResult(asked)) return 'Done.';
      return { tool: { name: 'Write', input: { file_path: join(home.folder, file), content: 'hello\n' } } };
    });
    home = claudeHome(found.program, api.port);
    const port = await freePort();
    writeFileSync(join(home.data, 'phones.json'), JSON.stringify({ enabled: true, port, address: `http://127.0.0.1:${port}`, phones: [] }), { mode: 0o600 });
    driver = lineChild(join(buildDir, 'tb-driver'), [], { env: home.env });
    call = driverCommands(driver);
    await driver.next('the driver', (line) => line.ready);
    const { code } = await call('phone_pair_start');
    const address = `http://127.0.0.1:${port}`;
    phone = await PhoneSocket.open(address, await pairPhone(address, code, 'Pixel'));
    await phone.next('hello', (message) => message.ev === 'hello');
  });

  after(() => {
    phone?.close();
    driver?.child.stdin.end();
    api?.server.close();
  });

  test('a Write answered in the console is written and leaves the phone', async (t) => {
    if (!found.program) return t.skip(found.reason);
    await startConsole('tab-console', 'write a.txt');
    const shown = await list('the question', (items) => items.length === 1).catch((error) => {
      console.log(home.log());
      throw error;
    });
    const path = join(home.folder, 'a.txt');
    assert.deepEqual(shown.list[0], {
      id: shown.list[0].id,
      session: 'tab-console',
      tool: 'Write',
      kind: 'permission',
      title: 'Claude wants to write',
      detail: `${path}\n\nhello\n`,
      always: false,
    });
    assert.equal(existsSync(path), false);

    const opened = phone.send('open', { session: 'tab-console' });
    await phone.next('the console', (message) => message.id === opened);
    await waitFor('Claude\'s own question', () => /Yes/.test(plain(phone.screen())), 30000);
    await call('session_write', { id: 'tab-console', data: '1' });
    await list('the emptied list', (items) => items.length === 0);
    await waitFor('the written file', () => existsSync(path), 30000);
    assert.equal(readFileSync(path, 'utf8'), 'hello\n');
    await waitFor('the write in the chat', async () => (await toolLines(phone, home.root, 'write a.txt')).includes('Wrote a.txt'), 30000);
    phone.send('close', {});
  });

  test('a Write denied from the phone is not written and Claude learns why', async (t) => {
    if (!found.program) return t.skip(found.reason);
    await startConsole('tab-phone', 'write b.txt');
    const shown = await list('the question', (items) => items.some((item) => item.session === 'tab-phone'));
    const ask = shown.list.find((item) => item.session === 'tab-phone');
    // Still waiting for the answer: the chat says what was asked, not that it was done.
    await waitFor('the asked write in the chat', async () => (await toolLines(phone, home.root, 'write b.txt')).includes('Writing b.txt'), 30000);
    const answered = phone.send('answer', { id: ask.id, how: 'deny', message: '  use yarn ' });
    const reply = await phone.next('the reply', (message) => message.id === answered);
    assert.deepEqual(reply, { id: answered, ok: true, result: {} });
    await list('the emptied list', (items) => items.length === 0);
    await waitFor('the refusal in the transcript', () => transcripts(home.root).includes('Refused from the phone: use yarn'), 60000);
    assert.equal(existsSync(join(home.folder, 'b.txt')), false);
    const lines = await waitFor('the refused write in the chat', async () => {
      const found = await toolLines(phone, home.root, 'write b.txt');
      return found.some((line) => line.startsWith('Did not write')) && found;
    }, 30000);
    assert.deepEqual(lines, ['Did not write b.txt: Refused from the phone: use yarn']);
  });

  test('a command reads "Running" while asked, "Did not run" once refused from the phone, "Ran" when it failed', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const cases = [
      { id: 'tab-refused', command: 'touch refused.txt', how: 'deny', line: 'Did not run touch refused.txt: Refused from the phone: use yarn' },
      { id: 'tab-failed', command: 'touch missing/failed.txt', how: 'allow', line: 'Ran touch missing/failed.txt' },
    ];
    for (const { id, command, how, line } of cases) {
      await startConsole(id, `run: ${command}`);
      const shown = await list(`the question of ${id}`, (items) => items.some((item) => item.session === id));
      await waitFor(`the asked command of ${id}`, async () => (await toolLines(phone, home.root, command)).includes(`Running ${command}`), 30000);
      const ask = shown.list.find((item) => item.session === id);
      const answered = phone.send('answer', { id: ask.id, how, ...(how === 'deny' ? { message: 'use yarn' } : {}) });
      await phone.next('the reply', (message) => message.id === answered && message.ok);
      const lines = await waitFor(`the settled command of ${id}`, async () => {
        const found = await toolLines(phone, home.root, command);
        return !found.includes(`Running ${command}`) && found;
      }, 30000);
      assert.deepEqual(lines, [line]);
    }
    assert.equal(existsSync(join(home.folder, 'refused.txt')), false);
  });
});
