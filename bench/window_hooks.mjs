// The page under a storm of hook events: 60,000 events for one running session, posted to the real
// hook server as `tallowbrook --hook` would, and the web process's memory after every 20,000.
// Run: bench/window_hooks.sh [events] (under xvfb-run, like the window tests).
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { WebDriver, waitFor, sleep } from '../tests/e2e/support.mjs';
import { runnerHome, descendants, status, comm } from './window_support.mjs';

const total = Number(process.argv[2] ?? 60000);
const step = 20000;
const home = runnerHome();
const driver = await WebDriver.start(home.env, ['--automation']);
const app = driver.browserPid();
const page = (body, args) => driver.run(body, args);
const element = async (css) => Object.values(await driver.request('POST', `/session/${driver.session}/element`, { using: 'css selector', value: css }))[0];
const click = async (css) => driver.request('POST', `/session/${driver.session}/element/${await element(css)}/click`, {});
await page(`const wait = () => (document.getElementById('btnNew') && document.getElementById('summary')?.textContent ? done(true) : setTimeout(wait, 20)); wait();`);
await click('#btnNew');
await page(`document.getElementById('newCwd').value = arguments[0]; document.getElementById('newPrompt').value = 'exec sleep 100000'; done(true);`, [home.folder]);
await click('#newGo');
const id = await waitFor('the console', () => page(`const c = document.querySelector('.tb-console:not([hidden])'); done(c ? c.dataset.session : null)`));

const endpoint = JSON.parse(readFileSync(join(home.data, 'endpoint.json'), 'utf8'));
const kinds = [
  { hook_event_name: 'UserPromptSubmit', prompt: 'go on' },
  { hook_event_name: 'PreToolUse', tool_name: 'Bash', tool_input: { command: 'ls' } },
  { hook_event_name: 'PostToolUse', tool_name: 'Bash', tool_input: { command: 'ls' }, tool_response: { stdout: 'a' } },
  { hook_event_name: 'Notification', message: 'Claude needs your permission to use Bash', notification_type: 'permission_prompt' },
  { hook_event_name: 'Stop', stop_hook_active: false },
];
async function post(n) {
  const event = { session_id: id, transcript_path: '', cwd: home.folder, tb_tab: id, ...kinds[n % kinds.length] };
  await fetch(`http://127.0.0.1:${endpoint.port}/hook`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-tallowbrook-token': endpoint.token },
    body: JSON.stringify(event),
  });
}

const web = descendants(app).find((p) => comm(p).startsWith('WebKitWebProces'));
const rss = () => status(web, 'VmRSS');
console.log(`events: ${total} for one session, posted one after another to the hook server`);
const started = performance.now();
const figures = [rss()];
console.log(`web process before: ${figures[0].toFixed(0)} MB`);
for (let n = 0; n < total; n++) {
  await post(n);
  if ((n + 1) % step === 0) {
    await sleep(1500); // the page's last frame and its saves
    figures.push(rss());
    console.log(`after ${n + 1}: web process ${figures.at(-1).toFixed(0)} MB (${((n + 1) / ((performance.now() - started) / 1000)).toFixed(0)} events/s)`);
  }
}
if (figures.length > 2) console.log(`growth after the first ${step}: ${(figures.at(-1) - figures[1]).toFixed(0)} MB`);
await driver.stop();
rmSync(home.root, { recursive: true, force: true });
process.exit(0);
