// The real Claude Code 2.1.328, offline: the package installed once into a cache folder, a stand-in
// of the Messages API on 127.0.0.1, and a home where Claude Code's onboarding is done, the key
// approved and the project folder trusted.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { homedir } from 'node:os';
import { join } from 'node:path';
import { tempHome } from './support.mjs';

export const PACKAGE = '@anthropic-ai/claude-code@2.1.328';
export const API_KEY = 'sk-ant-api03-offline-test-key-0000000000000000000000000000';

// The cached package's program, installed on first use; {reason} when npm fails.
export function claudeProgram() {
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

// A reply of the stand-in: {text} or {tool: {name, input}}.
export const textReply = (text) => ({ text });

function sendMessage(response, asked, reply) {
  const model = asked.model ?? 'claude-sonnet-4-5';
  const usage = { input_tokens: 10, output_tokens: 12 };
  const message = { id: 'msg_offline', type: 'message', role: 'assistant', model, stop_sequence: null };
  const block = reply.tool
    ? { type: 'tool_use', id: `toolu_offline_${Date.now()}`, name: reply.tool.name, input: reply.tool.input }
    : { type: 'text', text: reply.text };
  const stopReason = reply.tool ? 'tool_use' : 'end_turn';
  if (!asked.stream) {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ ...message, content: [block], stop_reason: stopReason, usage }));
    return;
  }
  response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const send = (type, data) => response.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  send('message_start', { message: { ...message, content: [], stop_reason: null, usage } });
  if (reply.tool) {
    send('content_block_start', { index: 0, content_block: { ...block, input: {} } });
    send('content_block_delta', { index: 0, delta: { type: 'input_json_delta', partial_json: JSON.stringify(block.input) } });
  } else {
    send('content_block_start', { index: 0, content_block: { type: 'text', text: '' } });
    send('content_block_delta', { index: 0, delta: { type: 'text_delta', text: block.text } });
  }
  send('content_block_stop', { index: 0 });
  send('message_delta', { delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: 12 } });
  send('message_stop', {});
  response.end();
}

// The Messages API as far as short turns need it. `answer(asked)` gives each message's reply from
// the request body; by default every message gets the same text.
export function startMessagesApi(answer = () => textReply('ok')) {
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
      sendMessage(response, asked, answer(asked));
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port })));
}


// Whether the conversation so far ends in a tool's result: the model has called its tool.
export function afterToolResult(asked) {
  const last = Array.isArray(asked.messages) ? asked.messages[asked.messages.length - 1] : null;
  return Array.isArray(last?.content) && last.content.some((part) => part?.type === 'tool_result');
}

// A temporary home whose PATH finds `program` as `claude` and whose Claude Code talks to the stand-in.
export function claudeHome(program, port) {
  const home = tempHome();
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  symlinkSync(program, join(bin, 'claude'));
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
  Object.assign(home.env, {
    PATH: `${bin}:/usr/bin:/bin`,
    ANTHROPIC_BASE_URL: `http://127.0.0.1:${port}`,
    ANTHROPIC_API_KEY: API_KEY,
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_AUTOUPDATER: '1',
  });
  return { ...home, bin, folder };
}
