// What the window benchmarks share: a home whose `claude` runs the prompt as a shell command, and
// the memory figures of the application's processes.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { WebDriver, tempHome, waitFor } from '../tests/e2e/support.mjs';

// A stand-in `claude` that runs the prompt (the argument after "--") as a shell command.
export function runnerHome() {
  const home = tempHome();
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  writeFileSync(join(bin, 'claude'), '#!/bin/sh\nfor a; do last="$a"; done\nexec /bin/sh -c "$last"\n');
  chmodSync(join(bin, 'claude'), 0o755);
  const folder = join(home.root, 'proj');
  mkdirSync(folder, { recursive: true });
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  // As in a user's home: without it Mesa compiles its shaders anew at every start.
  mkdirSync(home.env.XDG_CACHE_HOME, { recursive: true });
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings: { notifyDone: false, notifyNeeds: false }, ui: {} }));
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  return { ...home, folder };
}

export function descendants(pid) {
  const out = [];
  const walk = (p) => {
    for (const task of readdirSafe(`/proc/${p}/task`)) {
      let kids = '';
      try {
        kids = readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').trim();
      } catch {}
      for (const kid of kids.split(/\s+/).filter(Boolean).map(Number)) {
        out.push(kid);
        walk(kid);
      }
    }
  };
  walk(pid);
  return out;
}

function readdirSafe(path) {
  try {
    return execFileSync('ls', [path], { encoding: 'utf8' }).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export const status = (pid, key) => {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
};
export const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};


// The value below which `p` per cent of the values lie (nearest rank).
export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

// The application's window on a runner home, with the steps the benchmarks share: starting a console
// from the New session dialog with a shell command, selecting a session's row, reading the rows shown.
// `binary`: a wrapper of the program (a heap profiler), the build's own by default.
export async function openWindow(home, binary = undefined) {
  const driver = await WebDriver.start(home.env, ['--automation'], binary);
  const app = driver.browserPid();
  const page = (body, args) => driver.run(body, args);
  await page(`const wait = () => (document.getElementById('btnNew') && document.getElementById('summary')?.textContent ? done(true) : setTimeout(wait, 20)); wait();`);
  const shownId = () => page(`done(document.querySelector('.tb-console:not([hidden])')?.dataset.session ?? null)`);
  const start = async (command) => {
    const before = await shownId();
    await driver.click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; document.getElementById('newPrompt').value = arguments[1]; done(true);`, [home.folder, command]);
    await driver.click('#newGo');
    return waitFor('the new console', async () => {
      const id = await shownId();
      return id && id !== before ? id : null;
    });
  };
  const select = async (id) => {
    await page(`document.querySelector('#pane-active .row[data-id="' + arguments[0] + '"], #pane-all .row[data-id="' + arguments[0] + '"]')?.click(); done(true)`, [id]);
    await waitFor('the console in view', async () => (await shownId()) === id, 10000);
  };
  const shown = (text) => page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].some((r) => r.textContent.includes(arguments[0])))`, [text]);
  const rows = () => page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].map((r) => r.textContent))`);
  const webPid = () => descendants(app).find((p) => comm(p).startsWith('WebKitWebProces'));
  return { driver, app, page, start, select, shown, rows, webPid };
}

// Per thread name of a process: CPU seconds and seconds spent ready but waiting for a CPU (the
// machine's load), for where a run's time went.
export function threadTimes(pid) {
  const times = {};
  for (const task of readdirSafe(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const [run, wait] = readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ').map(Number);
      const entry = (times[name] ??= { cpu: 0, wait: 0 });
      entry.cpu += run / 1e9;
      entry.wait += wait / 1e9;
    } catch {
      // the thread ended
    }
  }
  return times;
}

// The busiest threads between two readings of threadTimes, as "name 1.2 s (+0.4 s waiting)" items.
export function busiest(before, after, count = 4) {
  return Object.entries(after)
    .map(([name, t]) => [name, t.cpu - (before[name]?.cpu ?? 0), t.wait - (before[name]?.wait ?? 0)])
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([name, cpu, wait]) => `${name} ${cpu.toFixed(1)} s (+${wait.toFixed(1)} s waiting)`)
    .join(', ');
}
