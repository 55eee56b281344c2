// The real Claude Code 2.1.328 in a console of the real window, offline: it talks to a stand-in of
// the Messages API on 127.0.0.1. The package is installed once into a cache folder; where npm
// cannot reach its registry the test is skipped.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { WebDriver, buildDir, glyphsDrawn, lineChild, processGone, ptySize, tempHome, waitFor } from './support.mjs';

const PACKAGE = '@anthropic-ai/claude-code@2.1.328';
const API_KEY = 'sk-ant-api03-offline-test-key-0000000000000000000000000000';
const REPLY = 'The guide is at https://example.com/claude-guide for you.';

// The cached package's program, installed on first use; null (with the reason) when npm fails.
function claudeProgram() {
  const cache = join(process.env.XDG_CACHE_HOME || join(homedir(), '.cache'), 'tallowbrook-tests', 'claude-code-2.1.328');
  const program = join(cache, 'node_modules', '.bin', 'claude');
  if (existsSync(program)) return { program };
  mkdirSync(cache, { recursive: true });
  try {
    execFileSync('npm', ['install', '--prefix', cache, '--no-audit', '--no-fund', '--loglevel=error', PACKAGE], {
      stdio: ['ignore', 'ignore', 'pipe'],
      timeout: 240000,
    });
  } catch (error) {
    return { reason: `npm could not install ${PACKAGE}: ${String(error.stderr ?? error.message).trim().split('\n')[0]}` };
  }
  return existsSync(program) ? { program } : { reason: `${PACKAGE} installed no claude program` };
}

// The Messages API as far as a short turn needs it: every message gets the same text reply,
// streamed when asked for.
function startMessagesApi() {
  const requests = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push(`${request.method} ${request.url.split('?')[0]}`);
      if (request.method !== 'POST' || !request.url.startsWith('/v1/messages')) {
        response.writeHead(404, { 'content-type': 'application/json' });
        response.end(JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: 'not here' } }));
        return;
      }
      if (request.url.startsWith('/v1/messages/count_tokens')) {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify({ input_tokens: 10 }));
        return;
      }
      let asked = {};
      try {
        asked = JSON.parse(body);
      } catch {
        // answered all the same
      }
      const model = asked.model ?? 'claude-sonnet-4-5';
      const usage = { input_tokens: 10, output_tokens: 12 };
      const message = { id: 'msg_offline', type: 'message', role: 'assistant', model, stop_sequence: null };
      if (!asked.stream) {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify({ ...message, content: [{ type: 'text', text: REPLY }], stop_reason: 'end_turn', usage }));
        return;
      }
      response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      const send = (type, data) => response.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
      send('message_start', { message: { ...message, content: [], stop_reason: null, usage } });
      send('content_block_start', { index: 0, content_block: { type: 'text', text: '' } });
      send('content_block_delta', { index: 0, delta: { type: 'text_delta', text: REPLY } });
      send('content_block_stop', { index: 0 });
      send('message_delta', { delta: { stop_reason: 'end_turn', stop_sequence: null }, usage: { output_tokens: 12 } });
      send('message_stop', {});
      response.end();
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port })));
}

// A home where Claude Code's onboarding is done, the key approved and the folder trusted.
function claudeHome(program, port) {
  const home = tempHome();
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  symlinkSync(program, join(bin, 'claude'));
  const opened = join(home.root, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  const folder = join(home.root, 'proj');
  mkdirSync(folder);
  writeFileSync(
    join(home.root, '.claude.json'),
    JSON.stringify({
      hasCompletedOnboarding: true,
      lastOnboardingVersion: '2.1.328',
      theme: 'dark',
      customApiKeyResponses: { approved: [API_KEY.slice(-20)], rejected: [] },
      projects: { [folder]: { hasTrustDialogAccepted: true, hasCompletedProjectOnboarding: true } },
    }),
  );
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings: {}, ui: {} }));
  Object.assign(home.env, {
    PATH: `${bin}:/usr/bin:/bin`,
    ANTHROPIC_BASE_URL: `http://127.0.0.1:${port}`,
    ANTHROPIC_API_KEY: API_KEY,
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_AUTOUPDATER: '1',
  });
  const opens = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  return { ...home, folder, opens };
}

// The program in the console: the application's child on a terminal.
function consoleChild(appPid) {
  const children = readFileSync(`/proc/${appPid}/task/${appPid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
  return Number(children.find((child) => {
    try {
      return readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('claude') && ptySize(Number(child)).cols > 0;
    } catch {
      return false;
    }
  }));
}

let bus;
let api;
let found;

before(async () => {
  found = claudeProgram();
  if (!found.program) {
    console.log(`# skipped: ${found.reason}`);
    return;
  }
  api = await startMessagesApi();
  bus = lineChild(join(buildDir, 'tests', 'fake-desktop-bus'), []);
  await bus.next('the fake desktop bus', (line) => line.ready);
});

after(() => {
  bus?.child.kill();
  api?.server.close();
});

describe('the real Claude Code in a console', { timeout: 200000 }, () => {
  let home;
  let driver;
  let pid;
  let claude;

  const page = (body, args) => driver.run(body, args);
  const rows = () =>
    page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].map((row) => row.textContent))`);
  const screenHas = (text, ms = 30000) =>
    waitFor(`"${text}" on the console`, async () => (await rows()).some((row) => row.includes(text)), ms);
  const mainWidth = () => page(`done({ window: innerWidth, main: document.querySelector('.main').getBoundingClientRect().width })`);

  before(async (t) => {
    if (!found.program) return;
    home = claudeHome(found.program, api.port);
    driver = await WebDriver.start(home.env, ['--automation']);
    pid = driver.browserPid();
    await page(`const wait = () => (document.getElementById('summary')?.textContent ? done(true) : setTimeout(wait, 20)); wait();`);
    void t;
  });

  after(async () => {
    await driver?.stop();
    if (pid && !processGone(pid)) process.kill(pid, 'SIGKILL');
  });

  test('a session in accept-edits mode shows its footer with glyphs', async (t) => {
    if (!found.program) return t.skip(found.reason);
    await driver.click('#btnNew');
    await page(`document.getElementById('newMode').value = 'acceptEdits'; done(true);`);
    await driver.typeInto('#newCwd', '\uE007');
    await screenHas('accept edits on');
    assert.ok((await rows()).some((row) => row.includes('⏵⏵ accept edits on')));
    assert.deepEqual((await glyphsDrawn(driver, ['⏵', '⎿'])).missing, []);
    claude = await waitFor('the console program', () => consoleChild(pid));
  });

  test('folding and unfolding keep the main area whole and give the pty its size back', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const before = ptySize(claude);
    await driver.click('.rail-btn.on');
    await waitFor('the folded panel', async () => {
      const now = await mainWidth();
      return Math.abs(now.main - (now.window - 46)) <= 1;
    });
    await driver.click('.rail-btn[data-pane="active"]');
    await waitFor('the size from before', () => ptySize(claude).cols === before.cols);
    assert.deepEqual(ptySize(claude), before);
    await screenHas('accept edits on');
  });

  test("Claude's reply link opens through the opener, with no dialog", async (t) => {
    if (!found.program) return t.skip(found.reason);
    await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', 'where is the guide?');
    await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', '\uE007');
    await screenHas('example.com/claude-guide', 60000);
    const spot = await page(`
      const row = [...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')]
        .filter((r) => r.textContent.includes('example.com/claude-guide')).pop();
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes('claude-guide'));
      const range = document.createRange();
      const at = node.data.indexOf('claude-guide') + 2;
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      done({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });`);
    await driver.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: spot.x, y: spot.y, origin: 'viewport' },
          { type: 'pointerMove', x: spot.x + 2, y: spot.y, origin: 'viewport', duration: 150 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await waitFor('the opener', () => home.opens().includes('https://example.com/claude-guide'));
    assert.equal(await driver.alertText(), null);
  });

  test('after a reload the reconnected console shows Claude again', async (t) => {
    if (!found.program) return t.skip(found.reason);
    await driver.request('POST', `/session/${driver.session}/refresh`, {});
    await screenHas('reconnected (earlier output is not shown)');
    await screenHas('accept edits on');
  });
});
