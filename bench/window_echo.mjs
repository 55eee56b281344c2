// Keystroke echo in a quiet console while another console floods, in the real window beside tmux:
// from `session_write` (tmux: send-keys) until the character is in the rows on screen. Each round
// takes the samples alone first, then with the flood; rounds alternate between the window and tmux.
// Run: bench/window_echo.sh [rounds, default 3] [samples per round, default 40] (under xvfb-run).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, tempHome } from '../tests/e2e/support.mjs';
import { busiest, openWindow, percentile, runnerHome, threadTimes } from './window_support.mjs';

const rounds = Number(process.argv[2] ?? 3);
const samples = Number(process.argv[3] ?? 40);

function floodFile(dir) {
  const file = join(dir, 'flood.txt');
  execFileSync('/bin/sh', ['-c', `head -c 15000000 /dev/urandom | base64 -w 76 > ${file}`]);
  return file;
}

// One sample: the time from the write until the rows show one more "q", and until its bytes reached
// the page.
const ECHO = `const rows = document.querySelector('.tb-console:not([hidden]) .xterm-rows');
  const count = () => (rows.textContent.match(/q/g) ?? []).length;
  const want = count() + 1;
  let arrived = null;
  const onEvent = (e) => { if (e.detail?.event === 'pty-output' && e.detail.payload?.id === arguments[0] && arrived === null) arrived = performance.now() - t0; };
  window.addEventListener('tb-host-event', onEvent);
  const t0 = performance.now();
  const check = () => {
    if (count() < want) return;
    observer.disconnect();
    window.removeEventListener('tb-host-event', onEvent);
    done({ drawn: performance.now() - t0, arrived });
  };
  const observer = new MutationObserver(check);
  observer.observe(rows, { childList: true, subtree: true, characterData: true });
  window.__TB__.core.invoke('session_write', { id: arguments[0], data: 'q' });`;

async function windowRound(file) {
  const home = runnerHome();
  const win = await openWindow(home);
  const echo = async (id, count = samples) => {
    const taken = [];
    for (let i = 0; i < count; i++) {
      taken.push(await win.page(ECHO, [id]));
      await sleep(20);
    }
    return taken;
  };
  const quiet = await win.start('exec sleep 100000');
  await echo(quiet, 5); // the first keys after a start pay for compiling the page's code
  const alone = await echo(quiet);
  await win.start(`while :; do cat ${file}; done`);
  await sleep(300);
  await win.select(quiet);
  await sleep(300);
  const web = win.webPid();
  const cpu = [threadTimes(win.app), threadTimes(web)];
  const flooded = await echo(quiet);
  const threads = `app: ${busiest(cpu[0], threadTimes(win.app))}; web: ${busiest(cpu[1], threadTimes(web))}`;
  await win.driver.stop();
  rmSync(home.root, { recursive: true, force: true });
  return { alone, flooded, threads };
}

async function tmuxRound(file) {
  const socket = `tb-bench-${process.pid}`;
  const tmux = (args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
  const qs = () => (tmux(['capture-pane', '-p', '-t', 'quiet']).match(/q/g) ?? []).length;
  const echo = async () => {
    const taken = [];
    for (let i = 0; i < samples; i++) {
      const want = qs() + 1;
      const t0 = performance.now();
      tmux(['send-keys', '-t', 'quiet', 'q']);
      while (qs() < want);
      taken.push({ drawn: performance.now() - t0 });
      await sleep(20);
    }
    return taken;
  };
  tmux(['-f', '/dev/null', 'new-session', '-d', '-x', '200', '-y', '50', '-s', 'quiet', 'exec sleep 100000']);
  const alone = await echo();
  tmux(['new-session', '-d', '-x', '200', '-y', '50', '-s', 'flood', `while :; do cat ${file}; done`]);
  await sleep(300);
  const flooded = await echo();
  spawnSync('tmux', ['-L', socket, 'kill-server']);
  return { alone, flooded };
}

const figures = (taken, key) => {
  const values = taken.map((s) => s[key]).filter((v) => typeof v === 'number');
  return { p50: percentile(values, 50), p95: percentile(values, 95), max: Math.max(...values) };
};
const text = ({ p50, p95, max }) => `p50 ${p50.toFixed(1)} p95 ${p95.toFixed(1)} max ${max.toFixed(1)} ms`;

const dir = join(tempHome().root, 'flood');
mkdirSync(dir, { recursive: true });
const file = floodFile(dir);
console.log(`echo of one key, ${samples} samples a round, ${rounds} rounds; the flood: cat of 20 MiB of base64 lines in a loop`);
const all = { window: { alone: [], flooded: [] }, tmux: { alone: [], flooded: [] } };
for (let round = 1; round <= rounds; round++) {
  const ours = await windowRound(file);
  const theirs = await tmuxRound(file);
  for (const [who, run] of [['window', ours], ['tmux', theirs]]) {
    all[who].alone.push(...run.alone);
    all[who].flooded.push(...run.flooded);
  }
  console.log(
    `round ${round}: window alone ${text(figures(ours.alone, 'drawn'))}; flooded ${text(figures(ours.flooded, 'drawn'))} ` +
      `(bytes at the page: ${text(figures(ours.flooded, 'arrived'))}) | tmux alone ${text(figures(theirs.alone, 'drawn'))}; flooded ${text(figures(theirs.flooded, 'drawn'))}`,
  );
  console.log(`  CPU by thread while the window's samples were taken under the flood: ${ours.threads}`);
}
const flooded = figures(all.window.flooded, 'drawn');
const peer = figures(all.tmux.flooded, 'drawn');
console.log(`all rounds, another console flooding: window ${text(flooded)} | tmux ${text(peer)} | ratio p50 ${(flooded.p50 / peer.p50).toFixed(2)}, p95 ${(flooded.p95 / peer.p95).toFixed(2)}`);
console.log(`all rounds, alone: window ${text(figures(all.window.alone, 'drawn'))} | tmux ${text(figures(all.tmux.alone, 'drawn'))}`);
rmSync(dir, { recursive: true, force: true });
process.exit(0);
