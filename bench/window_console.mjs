// Console output in the real window beside tmux, in one run: a flood of base64 lines (throughput
// until its last line is drawn, peak memory of both processes, xterm's "discarded" warnings), and
// keystroke echo in an idle console, alone and while another console floods.
// Run: bench/window_console.sh [MiB] (under xvfb-run, like the window tests).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { WebDriver, tempHome, waitFor, sleep } from '../tests/e2e/support.mjs';
import { runnerHome, descendants, status, comm } from './window_support.mjs';

const mib = Number(process.argv[2] ?? 50);
const ECHO_SAMPLES = 40;
const MARK = 'FLOOD-END-MARK';

function floodFile(dir) {
  const file = join(dir, 'flood.txt');
  // base64 lines of random bytes: the bytes * 4/3 plus line ends make `mib` MiB.
  execFileSync('/bin/sh', ['-c', `head -c ${Math.round((mib * 1048576 * 57) / 77)} /dev/urandom | base64 -w 76 > ${file}`]);
  return file;
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const echoLine = (name, samples) =>
  console.log(`${name.padEnd(36)} p50 ${percentile(samples, 50).toFixed(2)} ms  p95 ${percentile(samples, 95).toFixed(2)} ms  max ${Math.max(...samples).toFixed(2)} ms`);

async function windowRun(file) {
  const home = runnerHome();
  const driver = await WebDriver.start(home.env, ['--automation']);
  const app = driver.browserPid();
  const page = (body, args) => driver.run(body, args);
  const element = async (css) => Object.values(await driver.request('POST', `/session/${driver.session}/element`, { using: 'css selector', value: css }))[0];
  const click = async (css) => driver.request('POST', `/session/${driver.session}/element/${await element(css)}/click`, {});
  await page(`const wait = () => (document.getElementById('btnNew') && document.getElementById('summary')?.textContent ? done(true) : setTimeout(wait, 20)); wait();`);
  await page(`window.__discarded = 0;
    for (const level of ['warn', 'error', 'log']) {
      const original = console[level].bind(console);
      console[level] = (...args) => { if (args.some((a) => String(a).includes('discarded'))) window.__discarded++; original(...args); };
    }
    done(true);`);
  const start = async (command) => {
    await click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; document.getElementById('newPrompt').value = arguments[1]; done(true);`, [home.folder, command]);
    await click('#newGo');
    return waitFor('the new console', () => page(`const c = document.querySelector('.tb-console:not([hidden])'); done(c ? c.dataset.session : null)`));
  };
  const shown = (text) => page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].some((r) => r.textContent.includes(arguments[0])))`, [text]);
  const webPid = () => descendants(app).find((p) => comm(p).startsWith('WebKitWebProces'));

  const webBefore = status(webPid(), 'VmRSS');
  // Flood: from the click to the last line on screen.
  const began = performance.now();
  await start(`cat ${file}; echo ${MARK}; exec sleep 100000`);
  await waitFor('the last line drawn', () => shown(MARK), 600000, 100);
  const seconds = (performance.now() - began) / 1000;
  const web = webPid();
  const flood = { seconds, webBefore, webPeak: status(web, 'VmHWM'), appPeak: status(app, 'VmHWM'), discarded: await page(`done(window.__discarded)`) };

  // Echo: an idle console alone, then while another floods out of sight.
  const echo = async (id) => {
    const samples = [];
    for (let i = 0; i < ECHO_SAMPLES; i++) {
      samples.push(
        await page(`const rows = document.querySelector('.tb-console:not([hidden]) .xterm-rows');
          const count = () => (rows.textContent.match(/q/g) ?? []).length;
          const want = count() + 1;
          const t0 = performance.now();
          const check = () => { if (count() >= want) { observer.disconnect(); done(performance.now() - t0); } };
          const observer = new MutationObserver(check);
          observer.observe(rows, { childList: true, subtree: true, characterData: true });
          window.__TB__.core.invoke('session_write', { id: arguments[0], data: 'q' });`, [id]),
      );
      await sleep(20);
    }
    return samples;
  };
  await start(`exec sleep 100000`);
  const idleId = await page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session)`);
  const idle = await echo(idleId);
  await start(`while :; do cat ${file}; done`);
  await sleep(300);
  // Back to the idle console: the flood goes on behind it.
  await page(`document.querySelector('#pane-active .row[data-id="' + arguments[0] + '"], #pane-all .row[data-id="' + arguments[0] + '"]')?.click(); done(true)`, [idleId]);
  await waitFor('the idle console in view', () => page(`done(document.querySelector('.tb-console:not([hidden])')?.dataset.session === arguments[0])`, [idleId]), 5000).catch(() => {});
  const busy = await echo(idleId);
  await driver.stop();
  rmSync(home.root, { recursive: true, force: true });
  return { flood, idle, busy };
}

function tmux(args, socket) {
  return execFileSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
}

async function tmuxRun(file) {
  const socket = `tb-bench-${process.pid}`;
  tmux(['-f', '/dev/null', 'new-session', '-d', '-x', '200', '-y', '50', '-s', 'flood', `cat ${file}; echo ${MARK}; exec sleep 100000`], socket);
  const began = performance.now();
  const server = Number(tmux(['display-message', '-p', '#{pid}'], socket).trim());
  await waitFor('tmux: the last line', () => tmux(['capture-pane', '-p', '-t', 'flood'], socket).includes(MARK), 600000, 20);
  const seconds = (performance.now() - began) / 1000;
  const peak = status(server, 'VmHWM');

  const echo = async () => {
    const samples = [];
    for (let i = 0; i < ECHO_SAMPLES; i++) {
      const want = (tmux(['capture-pane', '-p', '-t', 'idle'], socket).match(/q/g) ?? []).length + 1;
      const t0 = performance.now();
      tmux(['send-keys', '-t', 'idle', 'q'], socket);
      while ((tmux(['capture-pane', '-p', '-t', 'idle'], socket).match(/q/g) ?? []).length < want);
      samples.push(performance.now() - t0);
      await sleep(20);
    }
    return samples;
  };
  tmux(['new-session', '-d', '-x', '200', '-y', '50', '-s', 'idle', 'exec sleep 100000'], socket);
  const idle = await echo();
  tmux(['new-session', '-d', '-x', '200', '-y', '50', '-s', 'busy', `while :; do cat ${file}; done`], socket);
  await sleep(300);
  const busy = await echo();
  spawnSync('tmux', ['-L', socket, 'kill-server']);
  return { flood: { seconds, peak }, idle, busy };
}

const dir = join(tempHome().root, 'flood');
mkdirSync(dir, { recursive: true });
const file = floodFile(dir);
const bytes = Number(execFileSync('stat', ['-c', '%s', file], { encoding: 'utf8' }).trim());
console.log(`flood: ${(bytes / 1048576).toFixed(1)} MiB of base64 lines (cat), tmux 200x50 detached`);
const ours = await windowRun(file);
const theirs = await tmuxRun(file);
const rate = (s) => bytes / s / 1e6;
console.log(`window: last line drawn after ${ours.flood.seconds.toFixed(2)} s = ${rate(ours.flood.seconds).toFixed(1)} MB/s; web process ${ours.flood.webBefore.toFixed(0)} MB before, peak ${ours.flood.webPeak.toFixed(0)} MB, app peak ${ours.flood.appPeak.toFixed(0)} MB; "discarded" warnings: ${ours.flood.discarded}`);
console.log(`tmux:   last line drawn after ${theirs.flood.seconds.toFixed(2)} s = ${rate(theirs.flood.seconds).toFixed(1)} MB/s; server peak ${theirs.flood.peak.toFixed(0)} MB`);
console.log(`throughput ratio (window / tmux): ${(theirs.flood.seconds / ours.flood.seconds).toFixed(2)}`);
echoLine('echo, idle (window)', ours.idle);
echoLine('echo, idle (tmux)', theirs.idle);
echoLine('echo, other console flooding (window)', ours.busy);
echoLine('echo, other console flooding (tmux)', theirs.busy);
rmSync(dir, { recursive: true, force: true });
process.exit(0);
