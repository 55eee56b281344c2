// Helpers of the phone web app tests: the real program behind tb-driver with phone access on, and
// Debian's chromium through playwright-core, at a phone's size, with its proxy on a closed port so
// that nothing but the loopback gateway can be reached.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { buildDir, driverCommands, freePort, lineChild, sleep, tempHome, waitFor } from './support.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const playwright = join(here, '..', '..', 'web', 'node_modules', 'playwright-core', 'index.mjs');
const chromiumPath = '/usr/bin/chromium';

export const missing = !existsSync(playwright)
  ? 'playwright-core is not installed in web/node_modules (run npm ci in web/)'
  : !existsSync(chromiumPath)
    ? "Debian's chromium is not installed (tools/install-deps.sh)"
    : false;

export const PIXEL_AGENT =
  'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0.0.0 Mobile Safari/537.36';

// The application with its gateway on `port`, spoken to as the desktop page would.
export class Computer {
  constructor(home, port) {
    this.home = home;
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
  }

  static async start(home = tempHome(), port = null) {
    const computer = new Computer(home, port ?? (await freePort()));
    if (!existsSync(join(home.data, 'phones.json'))) {
      mkdirSync(home.data, { recursive: true, mode: 0o700 });
      const store = { enabled: true, port: computer.port, address: computer.base, address_manual: true, awake: false, phones: [] };
      writeFileSync(join(home.data, 'phones.json'), JSON.stringify(store), { mode: 0o600 });
    }
    await computer.run();
    return computer;
  }

  async run() {
    this.driver = lineChild(join(buildDir, 'tb-driver'), [], { env: { ...this.home.env, COMPUTERNAME: 'testbox' } });
    await this.driver.next('the driver ready', (line) => line.ready);
    this.commands = driverCommands(this.driver);
    await waitFor('the gateway', async () => {
      try {
        return (await fetch(`${this.base}/api/hello`)).ok;
      } catch {
        return false;
      }
    });
  }

  call(cmd, args = {}) {
    return this.commands(cmd, args);
  }

  event(name, predicate = () => true, timeoutMs) {
    return this.driver.next(`the event ${name}`, (line) => line.event === name && predicate(line.payload), timeoutMs);
  }

  phones() {
    return JSON.parse(readFileSync(join(this.home.data, 'phones.json'), 'utf8')).phones;
  }

  // The program gone at once, as when it is killed or the computer sleeps.
  async kill() {
    const driver = this.driver;
    this.driver = null;
    driver.child.kill('SIGKILL');
    await driver.exited;
  }

  async stop() {
    if (!this.driver) return;
    const driver = this.driver;
    this.driver = null;
    driver.child.stdin.end();
    const ended = await Promise.race([driver.exited, sleep(10000).then(() => null)]);
    if (!ended) driver.child.kill('SIGKILL');
  }
}

export async function launchPhone() {
  const { chromium } = await import(pathToFileURL(playwright).href);
  const closed = await freePort();
  const browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--no-sandbox', `--proxy-server=http://127.0.0.1:${closed}`, '--disable-background-networking', '--no-first-run'],
  });
  return browser;
}

// A phone's tab: 390 by 844, an Android agent that names its model, and a record of what the page
// logged about its policy.
export async function phonePage(browser, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    userAgent: PIXEL_AGENT,
    deviceScaleFactor: 1,
    hasTouch: true,
    ...options,
  });
  const page = await context.newPage();
  page.violations = [];
  page.on('console', (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) page.violations.push(message.text());
  });
  page.on('pageerror', (error) => page.violations.push(`page error: ${error.message}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => console.error(`Refused to: ${event.violatedDirective} ${event.blockedURI}`));
  });
  return { context, page };
}

export async function screenshot(page, name) {
  const folder = join(buildDir, 'tests', 'screenshots');
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `${name}.png`) });
}

// Pairs the page's phone through an address with a fresh code and waits for the sessions page.
export async function pairPhone(computer, page, level = 'full') {
  const { code } = await computer.call('phone_pair_start');
  await page.goto(`${computer.base}/#pair=${code}`);
  await page.waitForFunction(() => location.hash === '#/' && document.querySelector('.shell'));
  const phone = computer.phones().at(-1);
  if (level !== 'reply') await setLevel(computer, page, phone, level);
  return phone;
}

// A new level on the computer; the page is loaded again so that it starts with it.
export async function setLevel(computer, page, phone, level) {
  await computer.call('phone_level', { id: phone.id, level });
  await page.reload();
  await page.waitForFunction(() => document.querySelector('.top .sub')?.textContent.startsWith('connected'));
}

// A session row as the desktop hands it to phones.
export function row(id, fields = {}) {
  return {
    id,
    name: `Session ${id}`,
    status: 'idle',
    unread: 0,
    msg: '',
    ws: 'Work',
    folder: 'app',
    running: true,
    pinned: false,
    at: Date.now() - 60000,
    mode: 'default',
    ask: '',
    ctx: null,
    ...fields,
  };
}

// The page's socket passed through a tap: every command the page sends is kept in `sent`; the words
// named in `answers` are answered here ({id, ok: true, result}); `event` sends the page an event as
// the gateway would; `drop` closes the socket at both ends, as a lost connection does. Everything
// else goes to the real gateway and back unchanged.
export async function tapSocket(page, answers = {}) {
  const tap = { sent: [], client: null, server: null };
  await page.routeWebSocket(/\/ws$/, (client) => {
    const server = client.connectToServer();
    tap.client = client;
    tap.server = server;
    client.onMessage((message) => {
      let parsed = null;
      try {
        parsed = JSON.parse(message);
      } catch {
        parsed = null;
      }
      if (parsed) tap.sent.push(parsed);
      const answer = parsed && answers[parsed.cmd];
      if (!answer) return server.send(message);
      Promise.resolve()
        .then(() => answer(parsed.args ?? {}))
        .then(
          (result) => client.send(JSON.stringify({ id: parsed.id, ok: true, result })),
          (error) => client.send(JSON.stringify({ id: parsed.id, ok: false, error: error.message })),
        );
    });
    server.onMessage((message) => client.send(message));
  });
  tap.event = (event) => tap.client.send(JSON.stringify(event));
  tap.drop = async () => {
    await tap.server.close();
    await tap.client.close();
  };
  return tap;
}
