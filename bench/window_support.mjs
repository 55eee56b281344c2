// What the window benchmarks share: a home whose `claude` runs the prompt as a shell command, and
// the memory figures of the application's processes.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome } from '../tests/e2e/support.mjs';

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

