// The page under a storm of hook events: 10 running consoles and 60,000 events spread over them,
// posted to the real hook server as `tallowbrook --hook` would, and the web process's resident
// memory over the storm (every 5,000 events, then at rest). The application process is beside it.
// Run: bench/window_hooks.sh [events, default 60000] [consoles, default 10] (under xvfb-run).
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { sleep } from '../tests/e2e/support.mjs';
import { openWindow, runnerHome, status } from './window_support.mjs';

const total = Number(process.argv[2] ?? 60000);
const consoles = Number(process.argv[3] ?? 10);
const step = 5000;
const home = runnerHome();
const win = await openWindow(home);
const ids = [];
for (let i = 0; i < consoles; i++) ids.push(await win.start(`echo console ${i}; exec sleep 100000`));

const endpoint = JSON.parse(readFileSync(join(home.data, 'endpoint.json'), 'utf8'));
const kinds = [
  { hook_event_name: 'UserPromptSubmit', prompt: 'go on' },
  { hook_event_name: 'PreToolUse', tool_name: 'Bash', tool_input: { command: 'ls' } },
  { hook_event_name: 'PostToolUse', tool_name: 'Bash', tool_input: { command: 'ls' }, tool_response: { stdout: 'a' } },
  { hook_event_name: 'PreToolUse', tool_name: 'Edit', tool_input: { file_path: join(home.folder, 'a.txt'), old_string: 'a', new_string: 'b' } },
  { hook_event_name: 'PostToolUse', tool_name: 'Edit', tool_input: { file_path: join(home.folder, 'a.txt'), old_string: 'a', new_string: 'b' }, tool_response: {} },
  { hook_event_name: 'Notification', message: 'Claude needs your permission to use Bash', notification_type: 'permission_prompt' },
  { hook_event_name: 'Stop', stop_hook_active: false },
];
// Event n goes to console n mod 10; each console walks through the kinds in order.
async function post(n) {
  const id = ids[n % ids.length];
  const kind = kinds[Math.floor(n / ids.length) % kinds.length];
  const event = { session_id: id, transcript_path: '', cwd: home.folder, tb_tab: id, ...kind };
  await fetch(`http://127.0.0.1:${endpoint.port}/hook`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-tallowbrook-token': endpoint.token },
    body: JSON.stringify(event),
  });
}

const web = win.webPid();
const rss = () => status(web, 'VmRSS');
const app = () => status(win.app, 'VmRSS');
console.log(`events: ${total} over ${consoles} running consoles, posted one after another to the hook server`);
await sleep(2000);
const began = performance.now();
const at = {};
const sample = (label) => {
  const seconds = (performance.now() - began) / 1000;
  console.log(`${label.padEnd(22)} t=${seconds.toFixed(0).padStart(4)} s  web ${rss().toFixed(0)} MB  app ${app().toFixed(0)} MB`);
  return rss();
};
at[0] = sample('before');
for (let n = 0; n < total; n++) {
  await post(n);
  if ((n + 1) % step === 0) at[n + 1] = sample(`after ${n + 1}`);
}
await sleep(5000); // the page's last frames, refreshes and saves
const rest = sample('5 s at rest');
const first = at[Math.min(20000, total)];
console.log(`growth: ${(rest - at[0]).toFixed(0)} MB over the storm; after the first ${Math.min(20000, total)}: ${(rest - first).toFixed(0)} MB`);
await win.driver.stop();
rmSync(home.root, { recursive: true, force: true });
process.exit(0);
