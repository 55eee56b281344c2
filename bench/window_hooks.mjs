// The page under a storm of hook events: 10 running consoles in a git repository with documents,
// each with its transcript, and events in Claude Code's own shapes spread over them.
//
// mixed: rounds of 20,000 events (prompt, command before and after with 16 KiB of its output,
// notification, stop, in turn), posted to the real hook server as `tallowbrook --hook` would, beside
// the same events dispatched inside the page as the host's events (the floor: the same handlers,
// without the road from the program). The web process's resident memory at the start, its peak in
// each round (read every 1,000 events) and after each round, once the page has handled it and again
// 5 s later.
// stops: 20,000 Stop events in a row, posted and then as the floor; meanwhile the page is asked to
// answer a trivial script every 200 ms: the longest wait for an answer during the burst and after it.
//
// Run: bench/window_hooks.sh [mixed|stops|all] [rounds, default 6] [events a round, default 20000]
//      [consoles, default 10] [CPU: the web process kept to it beside a busy loop]
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, useTestGit } from '../tests/e2e/support.mjs';
import { openWindow, runnerHome, status } from './window_support.mjs';

const what = process.argv[2] ?? 'all';
const rounds = Number(process.argv[3] ?? 6);
const perRound = Number(process.argv[4] ?? 20000);
const consoles = Number(process.argv[5] ?? 10);
const slowCpu = process.argv[6];
const stopBurst = Number(process.env.TB_STOP_BURST ?? 20000);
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

// Claude Code's events of one turn as it sent them, in order; its tool a command rather than a
// write, whose first event would have the back end snapshot the repository for the turn, and a
// notification before the stop.
const recordedEvents = readFileSync(join(recorded, 'hook-events.jsonl'), 'utf8')
  .split('\n')
  .filter(Boolean)
  .map((line) => JSON.parse(line));
const byName = (name) => recordedEvents.find((event) => event.hook_event_name === name);
const bash = { tool_name: 'Bash', tool_input: { command: 'ls', description: 'List files' } };
// What the command printed, as Claude Code hands it on: 16 KiB of lines.
const printed = { stdout: 'src/file.txt  docs/guide.md\n'.repeat(585), stderr: '', interrupted: false };
const notification = {
  session_id: RECORDED_ID,
  transcript_path: byName('Stop').transcript_path,
  cwd: RECORDED_CWD,
  hook_event_name: 'Notification',
  message: 'Claude needs your permission to use Bash',
  notification_type: 'permission_prompt',
};
const MIXED = [
  byName('UserPromptSubmit'),
  { ...byName('PreToolUse'), ...bash },
  { ...byName('PostToolUse'), ...bash, tool_response: printed },
  notification,
  byName('Stop'),
];
const STOPS = [byName('Stop')];

// What the hook server hands the page of an event: the fields its readers use.
function pageFields(event) {
  const keep = (object, keys) => Object.fromEntries(Object.entries(object).filter(([key]) => keys.includes(key)));
  const kept = keep(event, ['session_id', 'transcript_path', 'cwd', 'permission_mode', 'hook_event_name', 'prompt', 'message', 'notification_type', 'tool_name', 'tool_input', 'tool_response', 'background_tasks', 'session_crons', 'tb_tab']);
  if (kept.tool_input && typeof kept.tool_input === 'object') kept.tool_input = keep(kept.tool_input, ['command', 'file_path', 'notebook_path', 'url', 'query', 'questions', 'run_in_background']);
  if (kept.tool_response && typeof kept.tool_response === 'object') kept.tool_response = keep(kept.tool_response, ['backgroundTaskId']);
  return kept;
}

const loadText = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// A window with its consoles, the page counting the hook events it has handled (this listener comes
// after the page's own), and the two roads of events into it.
async function openStorm() {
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
  await win.page(`
    window.__hooksHandled = 0;
    window.addEventListener('tb-host-event', (e) => {
      if (e.detail?.event === 'hook-event') window.__hooksHandled++;
    });
    done(true);`);
  const endpoint = JSON.parse(readFileSync(join(home.data, 'endpoint.json'), 'utf8'));
  // Event n goes to console n mod 10; each console walks through the kinds in order.
  const event = (kinds, n) => {
    const id = ids[n % ids.length];
    const kind = kinds[Math.floor(n / ids.length) % kinds.length];
    const text = JSON.stringify(kind).replaceAll(RECORDED_ID, id).replaceAll(RECORDED_CWD, home.folder);
    return { ...JSON.parse(text), transcript_path: transcripts[id], tb_tab: id };
  };
  const post = (body) =>
    fetch(`http://127.0.0.1:${endpoint.port}/hook`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-tallowbrook-token': endpoint.token },
      body: JSON.stringify(body),
    });
  // The floor: the page's own events, dispatched in slices of 20 with a turn of the page between.
  const dispatch = (events) =>
    win.page(
      `const events = arguments[0];
       let at = 0;
       const slice = () => {
         for (const end = Math.min(events.length, at + 20); at < end; at++)
           window.dispatchEvent(new CustomEvent('tb-host-event', { detail: { event: 'hook-event', payload: events[at] } }));
         if (at < events.length) setTimeout(slice, 0);
         else done(true);
       };
       slice();`,
      [events.map(pageFields)],
    );
  // Sends events [from, to) by the road: posted as each console's hook client would, its events one
  // after another and the consoles side by side, or handed to the page 500 at a time.
  const send = async (road, kinds, from, to, every1000) => {
    let sent = 0;
    const counted = () => ++sent % 1000 === 0 && every1000?.();
    if (road === 'posted') {
      const lanes = ids.map(async (_, lane) => {
        for (let n = from + ((lane - (from % ids.length) + ids.length) % ids.length); n < to; n += ids.length) {
          await post(event(kinds, n));
          counted();
        }
      });
      await Promise.all(lanes);
      return;
    }
    for (let n = from; n < to; n += 500) {
      const events = [];
      for (let k = n; k < Math.min(to, n + 500); k++) events.push(event(kinds, k));
      await dispatch(events);
      for (const _ of events) counted();
    }
  };
  const web = win.webPid();
  let busy = null;
  if (slowCpu !== undefined) {
    execFileSync('taskset', ['-a', '-p', '-c', slowCpu, String(web)]);
    busy = spawn('taskset', ['-c', slowCpu, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' });
  }
  // Each look is a short script of its own; a page stuck behind the events answers late, so the look
  // waits for it (up to 10 minutes) instead of the driver's usual 20 s.
  const answerMs = async () => {
    const began = performance.now();
    const response = await fetch(`${win.driver.base}/session/${win.driver.session}/execute/sync`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ script: 'return window.__hooksHandled', args: [] }),
      signal: AbortSignal.timeout(600000),
    });
    const handled = (await response.json()).value;
    return { ms: performance.now() - began, handled };
  };
  const caughtUp = async (count) => {
    const began = performance.now();
    for (;;) {
      const { handled } = await answerMs();
      if (handled >= count) return (performance.now() - began) / 1000;
      await sleep(200);
    }
  };
  const memory = () => ({ rss: status(web, 'VmRSS'), anon: status(web, 'RssAnon') });
  const close = async () => {
    busy?.kill();
    await win.driver.stop();
    rmSync(home.root, { recursive: true, force: true });
  };
  return { send, memory, answerMs, caughtUp, close, app: win.app };
}

const mb = (value) => `${value.toFixed(0)} MB`;

async function mixedRun(road) {
  const storm = await openStorm();
  await sleep(3000);
  const start = storm.memory();
  console.log(`mixed, ${road}: load ${loadText()}; web process at the start ${mb(start.rss)} (anonymous ${mb(start.anon)})`);
  const above = [];
  for (let round = 1; round <= rounds; round++) {
    let peak = 0;
    const began = performance.now();
    await storm.send(road, MIXED, (round - 1) * perRound, round * perRound, () => (peak = Math.max(peak, storm.memory().rss)));
    const sending = (performance.now() - began) / 1000;
    const late = await storm.caughtUp(round * perRound);
    const handled = storm.memory();
    await sleep(5000);
    const rest = storm.memory();
    above.push(rest.rss - start.rss);
    console.log(
      `  round ${round}: ${perRound} events in ${sending.toFixed(0)} s, handled ${late.toFixed(1)} s after the last; ` +
        `peak ${mb(peak)}, handled ${mb(handled.rss)}, 5 s later ${mb(rest.rss)} (anonymous ${mb(rest.anon)}): ${(rest.rss - start.rss).toFixed(0)} MB above the start`,
    );
  }
  console.log(`  most above the start after a round: ${Math.max(...above).toFixed(0)} MB; load ${loadText()}`);
  await storm.close();
}

async function stopsRun(road) {
  const storm = await openStorm();
  await sleep(3000);
  const start = storm.memory();
  console.log(`stops, ${road}: load ${loadText()}; web process at the start ${mb(start.rss)}`);
  // The page asked to answer every 200 ms, one look at a time, for as long as `probing`.
  let probing = true;
  let phase = 'during';
  const longest = { during: 0, after: 0 };
  let looks = 0;
  const probe = (async () => {
    while (probing) {
      const { ms } = await storm.answerMs();
      longest[phase] = Math.max(longest[phase], ms);
      looks++;
      await sleep(200);
    }
  })();
  const began = performance.now();
  await storm.send(road, STOPS, 0, stopBurst);
  const sending = (performance.now() - began) / 1000;
  phase = 'after';
  const late = await storm.caughtUp(stopBurst);
  await sleep(5000);
  probing = false;
  await probe;
  console.log(
    `  ${stopBurst} Stops in ${sending.toFixed(0)} s, handled ${late.toFixed(1)} s after the last; ${looks} looks, the longest ` +
      `answer ${longest.during.toFixed(0)} ms during the burst and ${longest.after.toFixed(0)} ms after it; web ${mb(storm.memory().rss)}; load ${loadText()}`,
  );
  await storm.close();
}

if (slowCpu !== undefined) console.log(`the web process kept to CPU ${slowCpu} beside a busy loop`);
if (what === 'mixed' || what === 'all') {
  await mixedRun('posted');
  await mixedRun('floor');
}
if (what === 'stops' || what === 'all') {
  await stopsRun('posted');
  await stopsRun('floor');
}
process.exit(0);
