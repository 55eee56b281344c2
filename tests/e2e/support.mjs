// Helpers of the window tests: temporary homes, line-speaking children, a small WebDriver client.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readlinkSync, existsSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { after, before } from 'node:test';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const buildDir = process.env.TB_BUILD_DIR;
export const exe = join(buildDir, 'tallowbrook');

export const CSP =
  "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; img-src 'self' data: http: https:; " +
  "style-src 'self' 'unsafe-inline'";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, check, timeoutMs = 40000, stepMs = 50) {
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
  homes.add(root);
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

const fixturesDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures');

// A folder under the home holding the stand-in `claude`; callers put it first on PATH.
export function fakeClaudeBin(home) {
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  symlinkSync(join(fixturesDir, 'fake-claude'), join(bin, 'claude'));
  return bin;
}

// git with a known author and branch name and nothing of the machine's own configuration.
export function useTestGit(home) {
  const gitconfig = join(home.root, 'gitconfig');
  writeFileSync(gitconfig, '[user]\n\tname = Test User\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n');
  Object.assign(home.env, { GIT_CONFIG_GLOBAL: gitconfig, GIT_CONFIG_NOSYSTEM: '1', LC_ALL: 'C' });
}

// Everything a test starts is ended when the test process ends, even after a failure: a child left
// behind would hold ctest's output pipe open until its time-out.
// Each with its start time: a pid that ended long ago may belong to another program by now.
const started = new Map();
// The temporary homes go with the test process, after what ran in them; TB_E2E_KEEP_HOMES=1 keeps
// them (and the application's logs in them) for the reader of a failed run.
const homes = new Set();
process.on('exit', () => {
  for (const [pid, start] of started) killIfSame(pid, start);
  if (process.env.TB_E2E_KEEP_HOMES === '1') return;
  for (const root of homes) {
    try {
      rmSync(root, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      // a child still writing there; the folder stays for the system's cleaner
    }
  }
});
export function endWithTest(pid) {
  const start = pid ? startTime(pid) : null;
  if (start) started.set(pid, start);
}

// When a process began (clock ticks after boot): it tells a process from a later one with its pid.
export function startTime(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19] ?? null;
  } catch {
    return null;
  }
}

// SIGKILL to `pid` only while it is still the process that began at `start`.
export function killIfSame(pid, start) {
  if (!start || startTime(pid) !== start) return;
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // ended meanwhile
  }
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

// A caller of tb-driver's commands over its JSON lines: the result, or an error with the failure text.
export function driverCommands(driver) {
  let nextId = 1;
  return async (cmd, args = {}) => {
    const id = nextId++;
    driver.send(JSON.stringify({ id, cmd, args }));
    const answer = await driver.next(`the answer to ${cmd}`, (line) => line.id === id, 30000);
    if (!answer.ok) throw new Error(`${cmd}: ${answer.error}`);
    return answer.result;
  };
}

// A port that is free now, below the kernel's range for outgoing connections: a port from that
// range, let go, can become the local end of any test's next connection before our server binds it.
function tryPort(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function freePort() {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    if (await tryPort(port)) return port;
  }
}

// One WebKitWebDriver with one session on the application.
export class WebDriver {
  // `binary`: the program to start, the build's own by default; `ownPage` false for a browser
  // that is not the application, whose page is not waited for.
  static async start(env, args, binary = exe, { ownPage = true } = {}) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] });
    endWithTest(driver.pid);
    const self = new WebDriver(driver, `http://127.0.0.1:${port}`, env.TALLOWBROOK_DATA_DIR);
    try {
      await waitFor('WebKitWebDriver', async () => {
        try {
          return (await fetch(`${self.base}/status`)).ok;
        } catch {
          return false;
        }
      });
      const session = await self.request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      });
      self.session = session.sessionId;
      const app = self.browserPid();
      self.app = { pid: app, start: startTime(app) };
      endWithTest(app);
      if (ownPage) await self.pageLoaded();
    } catch (error) {
      driver.kill('SIGKILL');
      throw error;
    }
    return self;
  }

  constructor(process, base, dataDir) {
    this.process = process;
    this.base = base;
    this.logFile = dataDir ? join(dataDir, 'logs', 'tallowbrook.log') : null;
  }

  // What the application logged of its window, for the reader of a command lost with the page.
  windowLog() {
    if (!this.logFile || !existsSync(this.logFile)) return '';
    const lines = readFileSync(this.logFile, 'utf8').split('\n');
    return lines.filter((line) => /(WARN|ERROR) +(shell|ui)/.test(line)).slice(-5).join('\n');
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(20000),
    });
    const answer = await response.json();
    if (!response.ok) {
      const text = `${method} ${path}: ${JSON.stringify(answer.value)}`;
      const lost = answer.value?.error === 'unknown error' || answer.value?.error === 'invalid session id';
      const log = lost ? this.windowLog() : '';
      throw new Error(log ? `${text}\nthe application's log:\n${log}` : text);
    }
    return answer.value;
  }

  // The tests begin once the page's own document has finished its start-up. Each look is a short
  // script of its own: one script kept waiting across the start would be lost if the document
  // answering it were replaced (the window's first, blank document is; a command sent to it then
  // ends with an empty "unknown error"), and such a look only means "not yet".
  async pageLoaded() {
    const replaced = '{"error":"unknown error","message":"","stacktrace":""}';
    await waitFor(
      'the page to start',
      async () => {
        try {
          return await this.request('POST', `/session/${this.session}/execute/sync`, {
            script: 'return document.URL !== "about:blank" && Boolean(document.documentElement.dataset.started)',
            args: [],
          });
        } catch (error) {
          if (String(error.message).includes(replaced)) return false;
          throw error;
        }
      },
      60000,
    );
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

  // A picture of the window for the reader of a failed run, under build/tests/screenshots, taken
  // once two frames have been drawn.
  async screenshot(name) {
    await this.run(`requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)))`);
    const png = await this.request('GET', `/session/${this.session}/screenshot`);
    const folder = join(buildDir, 'tests', 'screenshots');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${name}.png`), Buffer.from(png, 'base64'));
  }

  // The first element that matches a CSS selector; clicking it and typing WebDriver keys into it.
  async element(css) {
    const found = await this.request('POST', `/session/${this.session}/element`, { using: 'css selector', value: css });
    return Object.values(found)[0];
  }

  async click(css) {
    return this.onElement(css, 'click', {});
  }

  async typeInto(css, text) {
    return this.onElement(css, 'value', { text });
  }

  // Finds the element and acts on it. A view that draws itself anew between the two steps leaves a
  // stale element, on which nothing was done: it is found again, for as long as views keep drawing
  // (a list redrawn at every status change can be redrawn between any two steps on a loaded
  // machine). WebKitWebDriver also now and then answers a key sequence with an "unknown error" and no
  // message (seen on a loaded machine): that one is tried once more.
  async onElement(css, verb, body) {
    const act = async () => this.request('POST', `/session/${this.session}/element/${await this.element(css)}/${verb}`, body);
    const end = Date.now() + 15000;
    for (let attempt = 1; ; attempt++) {
      try {
        return await act();
      } catch (error) {
        const text = String(error.message);
        const stale = text.includes('"error":"stale element reference"') && Date.now() < end;
        const refused = text.includes('{"error":"unknown error","message":"","stacktrace":""}') && attempt < 2;
        if (!stale && !refused) throw error;
        await sleep(refused ? 200 : 50);
      }
    }
  }

  actions(list) {
    return this.request('POST', `/session/${this.session}/actions`, { actions: list });
  }

  // A key chord as one key action: every key down in order, then up in reverse.
  chord(...keys) {
    const down = keys.map((value) => ({ type: 'keyDown', value }));
    const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
    return this.actions([{ type: 'key', id: 'keys', actions: [...down, ...up] }]);
  }

  // The text of a browser dialog in front of the page, or null when there is none.
  async alertText() {
    try {
      return await this.request('GET', `/session/${this.session}/alert/text`);
    } catch {
      return null;
    }
  }

  // The application's process: the driver's child.
  browserPid() {
    const children = readFileSync(`/proc/${this.process.pid}/task/${this.process.pid}/children`, 'utf8').trim();
    return Number(children.split(/\s+/)[0]);
  }

  // Ends the session and the application, which is known by its start time: its pid may belong to
  // another program by the time it is looked at.
  async stop() {
    // The end of the session ends the application at once, as a kill would: its page first writes
    // what it has put off, as it does before any quit.
    await Promise.race([this.run(`Promise.resolve(window.__tbBeforeQuit?.()).then(() => done(true), () => done(false))`), sleep(2000)]).catch(() => {});
    try {
      await this.request('DELETE', `/session/${this.session}`);
    } catch {
      // the application may have ended already
    }
    this.process.kill('SIGKILL');
    if (this.app && !processGone(this.app.pid)) killIfSame(this.app.pid, this.app.start);
  }
}

// The application in the real window: started with `args` (from `binary`), and once its page has
// started, waited for until the page holds an element that matches `ready` when that is given.
// `driver.stop()` ends it.
export async function startWindow(home, { args = ['--automation'], binary = exe, ready } = {}) {
  const driver = await WebDriver.start(home.env, args, binary);
  try {
    if (ready) await driver.run(`const wait = () => (document.querySelector(arguments[0]) ? done(true) : setTimeout(wait, 20)); wait();`, [ready]);
  } catch (error) {
    await driver.stop();
    throw error;
  }
  return driver;
}

// The stand-in desktop bus (notifications, tray) of a test file: started before its first test and
// ended after its last. What it gives is the bus's `lineChild` once it is up.
export function desktopBus() {
  const bus = {};
  before(async () => {
    Object.assign(bus, lineChild(join(buildDir, 'tests', 'fake-desktop-bus'), []));
    await bus.next('the fake desktop bus', (line) => line.ready);
  });
  after(() => bus.child?.kill());
  return bus;
}

export function processGone(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    return /^State:\s+Z/m.test(status);
  } catch {
    return true;
  }
}

// The size of a process's terminal as the program in it sees it (what `stty size` prints there).
export function ptySize(pid) {
  const tty = readlinkSync(`/proc/${pid}/fd/0`);
  const [rows, cols] = execFileSync('stty', ['-F', tty, 'size'], { encoding: 'utf8' }).trim().split(/\s+/).map(Number);
  return { cols, rows };
}

// Which of the characters the console's font list draws only as the empty box of a character
// that no font has; and that font list.
export function glyphsDrawn(driver, chars) {
  return driver.run(
    `const font = getComputedStyle(document.querySelector('.tb-console:not([hidden]) .xterm-rows')).fontFamily;
     const canvas = document.createElement('canvas');
     canvas.width = 40;
     canvas.height = 40;
     const context = canvas.getContext('2d');
     const pixels = (text) => {
       context.clearRect(0, 0, 40, 40);
       context.font = '24px ' + font;
       context.fillStyle = '#000';
       context.fillText(text, 4, 30);
       return Array.from(context.getImageData(0, 0, 40, 40).data).join(',');
     };
     const box = pixels('\\u0378');
     done({ font, missing: arguments[0].filter((char) => pixels(char) === box) });`,
    [chars],
  );
}

// A console line in the colours Claude Code's dark theme draws with, which no palette of ours
// reaches: its bullets and "⎿" lines in 24-bit and 256-colour white, its notes in grey; and last a
// text in the terminal's own colour.
export const CLAUDE_DARK_COLOURS = `${[
  '\x1b[38;2;255;255;255m●',
  '\x1b[38;5;231m⎿',
  '\x1b[38;5;255mWrote',
  '\x1b[38;2;153;153;153mgrey',
  '\x1b[38;5;246mgrey256',
  '\x1b[97mbright',
]
  .map((part) => `${part}\x1b[0m`)
  .join(' ')} plain-text`;

// Run in the page on a row of xterm's screen: the terminal's background and each run of text with
// the colour it is drawn in.
export function colourRuns(row) {
  const background = getComputedStyle(row.closest('.xterm').querySelector('.xterm-scrollable-element')).backgroundColor;
  const runs = [...row.querySelectorAll('span')].filter((span) => span.textContent.trim());
  return { background, runs: runs.map((span) => ({ text: span.textContent.trim(), colour: getComputedStyle(span).color })) };
}

// WCAG's contrast of two CSS colours "rgb(r, g, b)".
export function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => Number(v) / 255);
    const linear = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(bl);
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// The runs of `colourRuns` below the contrast they need: 4.5 for the terminal's own colour (the
// run "plain-text"), 3 for every colour a program chose.
export function unreadableRuns({ background, runs }) {
  return runs
    .map(({ text, colour }) => ({ text, colour, ratio: Math.round(contrast(colour, background) * 100) / 100 }))
    .filter(({ text, ratio }) => ratio < (text === 'plain-text' ? 4.5 : 3));
}
