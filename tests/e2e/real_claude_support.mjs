// The real Claude Code 2.1.328 for the window tests, offline: the package from the tests' cache, a
// stand-in of the Messages API on 127.0.0.1, and a home where Claude Code's onboarding is done, the
// key approved and the folder trusted.
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { ptySize, tempHome, waitFor } from './support.mjs';

const API_KEY = 'sk-ant-api03-offline-test-key-0000000000000000000000000000';

export { claudeProgram } from './claude_package.mjs';

// A text block, or a tool call {tool: {name, input}}.
function contentOf(reply) {
  if (typeof reply === 'string') return { type: 'text', text: reply };
  return { type: 'tool_use', id: `toolu_offline_${Math.random().toString(16).slice(2, 10)}`, name: reply.tool.name, input: reply.tool.input };
}

function streamBlock(send, block) {
  if (block.type === 'text') {
    send('content_block_start', { index: 0, content_block: { type: 'text', text: '' } });
    send('content_block_delta', { index: 0, delta: { type: 'text_delta', text: block.text } });
  } else {
    send('content_block_start', { index: 0, content_block: { ...block, input: {} } });
    send('content_block_delta', { index: 0, delta: { type: 'input_json_delta', partial_json: JSON.stringify(block.input) } });
  }
  send('content_block_stop', { index: 0 });
}

// The Messages API as far as a short turn needs it. `reply(asked)` gives each message's answer:
// a text, or {tool: {name, input}} for a tool call; streamed when asked for. `tokens` sets the
// tokens each answer reports (what Claude Code counts its cost by).
export function startMessagesApi(reply, tokens = { input: 10, output: 12 }) {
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
      const block = contentOf(reply(asked));
      const stopReason = block.type === 'tool_use' ? 'tool_use' : 'end_turn';
      const model = asked.model ?? 'claude-sonnet-4-5';
      const usage = { input_tokens: tokens.input, output_tokens: tokens.output };
      const message = { id: 'msg_offline', type: 'message', role: 'assistant', model, stop_sequence: null };
      if (!asked.stream) {
        response.writeHead(200, { 'content-type': 'application/json' });
        response.end(JSON.stringify({ ...message, content: [block], stop_reason: stopReason, usage }));
        return;
      }
      response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      const send = (type, data) => response.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
      send('message_start', { message: { ...message, content: [], stop_reason: null, usage } });
      streamBlock(send, block);
      send('message_delta', { delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: tokens.output } });
      send('message_stop', {});
      response.end();
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port })));
}

// The text of the conversation's first user message.
export function promptOf(asked) {
  const first = (asked.messages ?? []).find((message) => message?.role === 'user');
  const content = first?.content;
  if (typeof content === 'string') return content;
  return Array.isArray(content) ? content.map((part) => part?.text ?? '').join(' ') : '';
}

// The rows of the console in view in the real window, and a wait for a text among them.
export function consoleScreen(driver) {
  const rows = () =>
    driver.run(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].map((row) => row.textContent))`);
  // On a time-out the error shows the console as it was.
  const screenHas = (text, ms = 30000) =>
    waitFor(`"${text}" on the console`, async () => (await rows()).some((row) => row.includes(text)), ms).catch(async (error) => {
      throw new Error(`${error.message}; the console shows:\n${(await rows()).join('\n')}`);
    });
  return { rows, screenHas };
}

// Whether a request of the main loop offers the tool, and whether the conversation already holds a
// tool result.
export function offersTool(asked, name) {
  return Array.isArray(asked.tools) && asked.tools.some((tool) => tool?.name === name);
}
export function hasToolResult(asked) {
  return (asked.messages ?? []).some(
    (message) => Array.isArray(message?.content) && message.content.some((part) => part?.type === 'tool_result'),
  );
}

// A home where Claude Code's onboarding is done, the key approved and the folder "proj" trusted;
// `prepare(folder, env)` may fill the folder.
export function claudeHome(program, port, prepare = () => {}) {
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
  prepare(folder, home.env);
  const opens = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  return { ...home, folder, opens };
}

// The program in the console: the application's child on a terminal.
// A console's program is a child of the thread that started it, one of the command pool's.
export function consoleChild(appPid) {
  const children = readdirSync(`/proc/${appPid}/task`).flatMap((task) =>
    readFileSync(`/proc/${appPid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
  return Number(children.find((child) => {
    try {
      return readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('claude') && ptySize(Number(child)).cols > 0;
    } catch {
      return false;
    }
  }));
}
