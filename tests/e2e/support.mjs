// Helpers of the window tests: temporary homes, line-speaking children, a small WebDriver client.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const buildDir = process.env.TB_BUILD_DIR;
export const exe = join(buildDir, 'tallowbrook');

export const CSP =
  "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; img-src 'self' data: http: https:; " +
  "style-src 'self' 'unsafe-inline'";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, check, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

// A fresh HOME, data folder, config folder and runtime folder for one application.
export function tempHome() {
  const root = mkdtempSync(join(tmpdir(), 'tb-e2e-'));
  const dirs = { root, data: join(root, 'data'), run: join(root, 'run'), config: join(root, 'config') };
  mkdirSync(dirs.run, { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: root,
    TALLOWBROOK_DATA_DIR: dirs.data,
    XDG_RUNTIME_DIR: dirs.run,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: join(root, 'share'),
    XDG_CACHE_HOME: join(root, 'cache'),
    PATH: process.env.PATH,
    NO_AT_BRIDGE: '1',
  };
  const logFile = join(dirs.data, 'logs', 'tallowbrook.log');
  const log = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
  return { ...dirs, env, log };
}

// Everything a test starts is ended when the test process ends, even after a failure: a child left
// behind would hold ctest's output pipe open until its time-out.
const started = new Set();
process.on('exit', () => {
  for (const pid of started) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone already
    }
  }
});
export function endWithTest(pid) {
  if (pid) started.add(pid);
}

// A child whose stdout is JSON lines; `next(predicate)` waits for a matching line not yet taken.
export function lineChild(program, args, options = {}) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'], ...options });
  endWithTest(child.pid);
  const lines = [];
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      const text = pending.slice(0, end);
      pending = pending.slice(end + 1);
      try {
        lines.push({ value: JSON.parse(text), taken: false });
      } catch {
        // not ours
      }
    }
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    send: (text) => child.stdin.write(text + '\n'),
    // Marks every line seen so far as taken.
    drain: () => lines.forEach((line) => (line.taken = true)),
    next: (what, predicate, timeoutMs) =>
      waitFor(what, () => {
        const line = lines.find((l) => !l.taken && predicate(l.value));
        if (!line) return null;
        line.taken = true;
        return line.value;
      }, timeoutMs),
  };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One WebKitWebDriver with one session on the application.
export class WebDriver {
  static async start(env, args) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    endWithTest(driver.pid);
    const self = new WebDriver(driver, `http://127.0.0.1:${port}`);
    try {
      await waitFor('WebKitWebDriver', async () => {
        try {
          return (await fetch(`${self.base}/status`)).ok;
        } catch {
          return false;
        }
      });
      const session = await self.request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: exe, args } } },
      });
      self.session = session.sessionId;
      endWithTest(self.browserPid());
    } catch (error) {
      driver.kill('SIGKILL');
      throw error;
    }
    return self;
  }

  constructor(process, base) {
    this.process = process;
    this.base = base;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(20000),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  // Runs an async function body in the page; `done` is the callback it must call.
  run(body, args = []) {
    return this.request('POST', `/session/${this.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1]; ${body}`,
      args,
    });
  }

  // Resolves once the host's page library is in the page.
  bridgeReady() {
    return this.run(`const wait = () => (window.__TB__ ? done() : setTimeout(wait, 20)); wait();`);
  }

  // invoke() through the injected library: {ok, value} or {ok: false, error}.
  invoke(cmd, args = {}) {
    return this.run(
      `window.__TB__.core.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      [cmd, args],
    );
  }

  // The application's process: the driver's child.
  browserPid() {
    const children = readFileSync(`/proc/${this.process.pid}/task/${this.process.pid}/children`, 'utf8').trim();
    return Number(children.split(/\s+/)[0]);
  }

  async stop() {
    let app = 0;
    try {
      app = this.browserPid();
    } catch {
      // the application has ended
    }
    try {
      await this.request('DELETE', `/session/${this.session}`);
    } catch {
      // the application may have ended already
    }
    this.process.kill('SIGKILL');
    if (app && !processGone(app)) {
      try {
        process.kill(app, 'SIGKILL');
      } catch {
        // ended meanwhile
      }
    }
  }
}

export function processGone(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return /^State:\s+Z/m.test(status);
  } catch {
    return true;
  }
}
