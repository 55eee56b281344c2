// The page under a storm of hook events: 10 running consoles in a git repository with documents,
// each with its transcript, and 60,000 events in Claude Code's own shapes spread over them, posted to
// the real hook server as `tallowbrook --hook` would; the web process's resident memory over the
// storm (every 5,000 events, then at rest). The application process is beside it. A single reading
// lands anywhere on the garbage collector's saw-tooth, so the figures are also read every 1,000
// events and given as the mean and the peak of each third of the storm.
// A page slower than the hook server (a loaded machine) is made at will with a third argument: the
// web process is kept to that CPU with a busy loop beside it.
// Run: bench/window_hooks.sh [events, default 60000] [consoles, default 10] [CPU] (under xvfb-run).
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, useTestGit } from '../tests/e2e/support.mjs';
import { openWindow, runnerHome, status } from './window_support.mjs';

const total = Number(process.argv[2] ?? 60000);
const consoles = Number(process.argv[3] ?? 10);
const slowCpu = process.argv[4];
const step = 5000;
const recorded = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fixtures', 'claude-code-2.1.328');
const RECORDED_ID = '951b67c9-a865-4cf7-93f0-ac8ac30cbe7a';
const RECORDED_CWD = '/home/user/proj';

// The project: 200 files in a few commits, a README and a docs folder.
function buildProject(home) {
  useTestGit(home);
  const git = (...args) => execFileSync('git', args, { cwd: home.folder, env: home.env });
  git('init', '-q');
  mkdirSync(join(home.folder, 'docs'), { recursive: true });
  mkdirSync(join(home.folder, 'src'), { recursive: true });
  writeFileSync(join(home.folder, 'README.md'), '# Project\n\nA project to work in.\n');
  for (let d = 0; d < 8; d++) writeFileSync(join(home.folder, 'docs', `guide-${d}.md`), `# Guide ${d}\n\n${'Some text. '.repeat(200)}\n`);
  for (let c = 0; c < 4; c++) {
    for (let f = 0; f < 50; f++) writeFileSync(join(home.folder, 'src', `file-${f}.txt`), `line ${c}\n`.repeat(20 + f));
    git('add', '-A');
    git('commit', '-qm', `commit ${c}`);
  }
}

// A transcript of 100 turns for the session, made of Claude Code's own records with its ids.
function writeTranscript(home, id) {
  const folder = join(home.root, '.claude', 'projects', home.folder.replaceAll('/', '-'));
  mkdirSync(folder, { recursive: true });
  const turn = readFileSync(join(recorded, 'transcript-print-session.jsonl'), 'utf8')
    .replaceAll(RECORDED_ID, id)
    .replaceAll(RECORDED_CWD, home.folder);
  const file = join(folder, `${id}.jsonl`);
  writeFileSync(file, turn.repeat(100));
  return file;
}

const home = runnerHome();
buildProject(home);
const win = await openWindow(home);
const ids = [];
const transcripts = {};
for (let i = 0; i < consoles; i++) {
  const id = await win.start(`echo console ${i}; exec sleep 100000`);
  ids.push(id);
  transcripts[id] = writeTranscript(home, id);
}

const endpoint = JSON.parse(readFileSync(join(home.data, 'endpoint.json'), 'utf8'));
// Claude Code's events of one turn as it sent them, in order; its tool a command rather than a
// write, whose first event would have the back end snapshot the repository for the turn.
const bash = { tool_name: 'Bash', tool_input: { command: 'ls', description: 'List files' } };
const kinds = readFileSync(join(recorded, 'hook-events.jsonl'), 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((line) => JSON.parse(line))
  .filter((event) => !['SessionStart', 'SessionEnd'].includes(event.hook_event_name))
  .map((event) => (event.tool_name ? { ...event, ...bash } : event))
  // What the command printed, as Claude Code hands it on: 16 KiB of lines.
  .map((event) => (event.tool_response ? { ...event, tool_response: { stdout: 'src/file.txt  docs/guide.md\n'.repeat(585), stderr: '', interrupted: false } } : event));
// Event n goes to console n mod 10; each console walks through the kinds in order.
async function post(n) {
  const id = ids[n % ids.length];
  const kind = kinds[Math.floor(n / ids.length) % kinds.length];
  const text = JSON.stringify(kind).replaceAll(RECORDED_ID, id).replaceAll(RECORDED_CWD, home.folder);
  const event = { ...JSON.parse(text), transcript_path: transcripts[id], tb_tab: id };
  await fetch(`http://127.0.0.1:${endpoint.port}/hook`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-tallowbrook-token': endpoint.token },
    body: JSON.stringify(event),
  });
}

// How far the page is behind the hook server: the time every tenth event was posted against the
// moment the page had handled it (this listener comes after the page's own). The events reach the
// page in the order they were posted, so the page only counts them.
const posted = [];
await win.page(`
  const handled = (window.__hooksHandled = { count: 0, at: [] });
  window.addEventListener('tb-host-event', (e) => {
    if (e.detail?.event !== 'hook-event') return;
    const payload = e.detail.payload;
    const count = Array.isArray(payload?.events) ? payload.events.length : 1;
    for (let i = 0; i < count; i++) if (handled.count++ % 10 === 0) handled.at.push(Date.now());
  });
  done(true);`);
const handledRead = () => win.page(`done(window.__hooksHandled)`);

const web = win.webPid();
let busy = null;
if (slowCpu !== undefined) {
  execFileSync('taskset', ['-a', '-p', '-c', slowCpu, String(web)]);
  busy = spawn('taskset', ['-c', slowCpu, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' });
  console.log(`the web process kept to CPU ${slowCpu} beside a busy loop`);
}
const rss = () => status(web, 'VmRSS');
const app = () => status(win.app, 'VmRSS');
const readings = [];
console.log(`load average at the start: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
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
  if (n % 10 === 0) posted.push(Date.now());
  await post(n);
  if ((n + 1) % 1000 === 0) readings.push({ n: n + 1, web: rss(), app: app() });
  if ((n + 1) % step === 0) at[n + 1] = sample(`after ${n + 1}`);
}
const lastPosted = performance.now();
await sleep(5000); // the page's last frames, refreshes and saves
const rest = sample('5 s at rest');
const first = at[Math.min(20000, total)];
console.log(`growth: ${(rest - at[0]).toFixed(0)} MB over the storm; after the first ${Math.min(20000, total)}: ${(rest - first).toFixed(0)} MB`);
const thirds = [1, 2, 3].map((i) => readings.filter((r) => r.n > ((i - 1) * total) / 3 && r.n <= (i * total) / 3));
const figure = (key) =>
  thirds
    .filter((part) => part.length > 0)
    .map((part) => `${(part.reduce((sum, r) => sum + r[key], 0) / part.length).toFixed(0)}/${Math.max(...part.map((r) => r[key])).toFixed(0)}`)
    .join(' -> ');
console.log(`mean/peak MB over each third of the storm: web ${figure('web')}; app ${figure('app')}`);
// A page that fell behind is still handling the storm, and a read through the driver waits behind it.
async function pageCaughtUp() {
  for (;;) {
    const seen = await handledRead().catch(() => null);
    if (seen?.count >= total) return seen;
    if (performance.now() - lastPosted > 600000) return seen ?? { count: 0, at: [] };
    await sleep(1000);
  }
}
const handled = await pageCaughtUp();
console.log(`the page had handled ${handled.count} events ${((performance.now() - lastPosted) / 1000).toFixed(0)} s after the last was posted`);
sample('page caught up');
const lags = handled.at.map((at, i) => at - posted[i]);
const lagThirds = [1, 2, 3].map((i) => lags.slice(Math.floor(((i - 1) * lags.length) / 3), Math.floor((i * lags.length) / 3)));
const lagFigure = lagThirds
  .filter((part) => part.length > 0)
  .map((part) => `${(part.reduce((sum, lag) => sum + lag, 0) / part.length).toFixed(0)}/${Math.max(...part).toFixed(0)}`)
  .join(' -> ');
console.log(`the page's lag behind the hook server, mean/max ms over each third of the storm (${handled.count} events handled): ${lagFigure}`);
console.log(`load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
busy?.kill();
await win.driver.stop();
rmSync(home.root, { recursive: true, force: true });
process.exit(0);
