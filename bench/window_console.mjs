// Console output in the real window beside tmux, in one run: a flood of numbered base64 lines, timed
// until its last line is drawn, with the proof that nothing was lost (every byte the terminal took
// acknowledged by the page, the last screen's lines in sequence up to the last one) and the peak
// memory of both processes. Rounds alternate between the window and tmux.
// Run: bench/window_console.sh [MiB, default 50] [rounds, default 3] (under xvfb-run).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor } from '../tests/e2e/support.mjs';
import { busiest, openWindow, percentile, runnerHome, status, threadTimes } from './window_support.mjs';

const mib = Number(process.argv[2] ?? 50);
const rounds = Number(process.argv[3] ?? 3);
const MARK = 'FLOOD-END-MARK';
const LINE = 87; // nine digits, a blank, 76 base64 characters, the line feed

// Lines "<number> <base64 of random bytes>", numbered from 1, making `mib` MiB.
function floodFile(dir) {
  const file = join(dir, 'flood.txt');
  const lines = Math.round((mib * 1048576) / LINE);
  execFileSync('/bin/sh', ['-c', `head -c ${lines * 57} /dev/urandom | base64 -w 76 | nl -ba -nrz -w9 -s' ' > ${file}`]);
  return { file, lines, bytes: statSync(file).size };
}

// The last screen holds lines in sequence that end with the flood's last line.
function tailInSequence(rows, lines) {
  const numbers = rows.map((row) => /^(\d{9}) [A-Za-z0-9+/=]{76}\s*$/.exec(row)?.[1]).filter(Boolean).map(Number);
  if (numbers.length < 5 || numbers.at(-1) !== lines) return false;
  return numbers.every((n, i) => i === 0 || n === numbers[i - 1] + 1);
}

async function windowRound(flood) {
  const home = runnerHome();
  const win = await openWindow(home);
  await win.page(`window.__discarded = 0;
    for (const level of ['warn', 'error', 'log']) {
      const original = console[level].bind(console);
      console[level] = (...args) => { if (args.some((a) => String(a).includes('discarded'))) window.__discarded++; original(...args); };
    }
    // Every batch the terminal has taken is acknowledged with its byte count.
    window.__acked = {};
    const handler = window.webkit.messageHandlers.tb;
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (text) => {
      const call = JSON.parse(text);
      if (call.cmd === 'session_ack') window.__acked[call.args.id] = (window.__acked[call.args.id] ?? 0) + call.args.bytes;
      return post(text);
    };
    // What of the flood reached the page: batches and characters of text.
    window.__batches = 0;
    window.__chars = 0;
    window.addEventListener('tb-host-event', ({ detail }) => {
      if (detail.event !== 'pty-output') return;
      window.__batches++;
      window.__chars += detail.payload.text?.length ?? 0;
    });
    done(true);`);
  // The console waits for a line on its input, so the clock starts with the flood, not the start.
  const id = await win.start(`read go; cat ${flood.file}; echo ${MARK}; exec sleep 100000`);
  const web = win.webPid();
  const webBefore = status(web, 'VmRSS');
  const cpu = [threadTimes(win.app), threadTimes(web)];
  const base = await win.page(`done(window.__acked[arguments[0]] ?? 0)`, [id]);
  const began = performance.now();
  await win.driver.invoke('session_write', { id, data: 'go\r' });
  await waitFor('the last line drawn', () => win.shown(MARK), 900000, 50);
  const seconds = (performance.now() - began) / 1000;
  const threads = `app: ${busiest(cpu[0], threadTimes(win.app))}; web: ${busiest(cpu[1], threadTimes(web))}`;
  // The terminal echoes "go" and turns each line feed into a carriage return and a line feed.
  const expected = base + 4 + flood.bytes + flood.lines + MARK.length + 2;
  const acked = await waitFor('every byte acknowledged', async () => {
    const count = await win.page(`done(window.__acked[arguments[0]] ?? 0)`, [id]);
    return count >= expected ? count : null;
  }, 10000).catch(() => win.page(`done(window.__acked[arguments[0]] ?? 0)`, [id]));
  const [batches, chars] = await win.page(`done([window.__batches, window.__chars])`);
  const rows = await win.rows();
  const result = {
    threads,
    seconds,
    webBefore,
    webPeak: status(web, 'VmHWM'),
    appPeak: status(win.app, 'VmHWM'),
    discarded: await win.page(`done(window.__discarded)`),
    whole: acked === expected && tailInSequence(rows.slice(0, rows.findIndex((r) => r.includes(MARK))), flood.lines),
    acked,
    expected,
    carried: `${batches} batches, ${(chars / 1e6).toFixed(1)} MB of text`,
  };
  await win.driver.stop();
  rmSync(home.root, { recursive: true, force: true });
  return result;
}

function tmuxRound(flood) {
  const socket = `tb-bench-${process.pid}`;
  const tmux = (args) => execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
  tmux(['-f', '/dev/null', 'new-session', '-d', '-x', '200', '-y', '50', '-s', 'flood', `read go; cat ${flood.file}; echo ${MARK}; exec sleep 100000`]);
  const server = Number(tmux(['display-message', '-p', '#{pid}']).trim());
  const began = performance.now();
  tmux(['send-keys', '-t', 'flood', 'go', 'Enter']);
  let screen = '';
  for (;;) {
    screen = tmux(['capture-pane', '-p', '-t', 'flood']);
    if (screen.includes(MARK)) break;
    spawnSync('sleep', ['0.02']);
  }
  const seconds = (performance.now() - began) / 1000;
  const peak = status(server, 'VmHWM');
  const rows = screen.split('\n');
  const whole = tailInSequence(rows.slice(0, rows.findIndex((r) => r.includes(MARK))), flood.lines);
  spawnSync('tmux', ['-L', socket, 'kill-server']);
  return { seconds, peak, whole };
}

const dir = join(tempHome().root, 'flood');
mkdirSync(dir, { recursive: true });
const flood = floodFile(dir);
const rate = (s) => flood.bytes / s / 1e6;
console.log(`flood: ${(flood.bytes / 1048576).toFixed(1)} MiB, ${flood.lines} numbered base64 lines (cat); tmux 200x50 detached; ${rounds} rounds`);
const ratios = [];
for (let round = 1; round <= rounds; round++) {
  const ours = await windowRound(flood);
  const theirs = tmuxRound(flood);
  ratios.push(theirs.seconds / ours.seconds);
  console.log(
    `round ${round}: window ${rate(ours.seconds).toFixed(1)} MB/s (${ours.seconds.toFixed(2)} s), ` +
      `${ours.whole ? 'nothing lost' : `LOST: ${ours.acked} of ${ours.expected} bytes acknowledged`}, "discarded" ${ours.discarded}, ` +
      `web ${ours.webBefore.toFixed(0)} MB before, peak ${ours.webPeak.toFixed(0)} MB, app peak ${ours.appPeak.toFixed(0)} MB | ` +
      `tmux ${rate(theirs.seconds).toFixed(1)} MB/s (${theirs.seconds.toFixed(2)} s), ${theirs.whole ? 'nothing lost' : 'LOST'}, server peak ${theirs.peak.toFixed(0)} MB | ` +
      `ratio ${ratios.at(-1).toFixed(2)}`,
  );
  console.log(`  the page took ${ours.carried}; CPU by thread in the window's flood: ${ours.threads}`);
}
console.log(`throughput ratio (window / tmux): median ${percentile(ratios, 50).toFixed(2)}, min ${Math.min(...ratios).toFixed(2)}, max ${Math.max(...ratios).toFixed(2)}`);
rmSync(dir, { recursive: true, force: true });
process.exit(0);
