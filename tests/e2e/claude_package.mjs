// The real Claude Code package for the tests, installed once into a cache folder. npm writes into a
// staging folder beside it that is renamed into place when complete, so no test ever runs a program
// npm is still writing (exec would fail with "Text file busy"). Run as a script, it installs ahead of
// the tests and prints why not when it cannot; it never fails.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PACKAGE = '@anthropic-ai/claude-code@2.1.328';

const cacheFolder = () =>
  join(process.env.XDG_CACHE_HOME || join(homedir(), '.cache'), 'tallowbrook-tests', 'claude-code-2.1.328');
const programIn = (folder) => join(folder, 'node_modules', '.bin', 'claude');

// A folder left without the program (an install cut short before installs were staged) would block
// the rename for good: it is moved aside and removed. Another process may have done so already.
function clearIncomplete(cache) {
  if (!existsSync(cache) || existsSync(programIn(cache))) return;
  const aside = `${cache}.incomplete-${process.pid}`;
  try {
    renameSync(cache, aside);
  } catch {
    return;
  }
  rmSync(aside, { recursive: true, force: true });
}

// Moves the complete staging folder into place; when another process was first, theirs is kept.
function publish(staging, cache) {
  try {
    renameSync(staging, cache);
  } catch (error) {
    rmSync(staging, { recursive: true, force: true });
    if (error.code !== 'ENOTEMPTY' && error.code !== 'EEXIST') throw error;
  }
}

// The cached package's program, installed on first use; null (with the reason) when npm fails.
export function claudeProgram() {
  const cache = cacheFolder();
  const program = programIn(cache);
  if (existsSync(program)) return { program };
  mkdirSync(dirname(cache), { recursive: true });
  clearIncomplete(cache);
  const staging = mkdtempSync(`${cache}.staging-`);
  try {
    execFileSync('npm', ['install', '--prefix', staging, '--no-audit', '--no-fund', '--loglevel=error', PACKAGE], {
      stdio: ['ignore', 'ignore', 'pipe'],
      timeout: 240000,
    });
    if (!existsSync(programIn(staging))) throw new Error('installed no claude program');
    publish(staging, cache);
  } catch (error) {
    rmSync(staging, { recursive: true, force: true });
    return { reason: `npm could not install ${PACKAGE}: ${String(error.stderr || error.message).trim().split('\n')[0]}` };
  }
  return existsSync(program) ? { program } : { reason: `${PACKAGE} installed no claude program` };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const found = claudeProgram();
  console.log(found.program ? `${PACKAGE}: ${found.program}` : `${found.reason} (the tests of the real Claude Code skip)`);
}
