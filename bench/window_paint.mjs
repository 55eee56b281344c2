// The page's own time from navigation to its first paint, read from Paint Timing, beside a one-line
// page in WebKit's MiniBrowser (the same engine, nothing to load): fresh starts, interleaved.
// Run: bench/window_paint.sh [starts, default 7] [another build folder, started in turn with this one,
// for a before and after in the same run] (under xvfb-run, like the window tests).
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { WebDriver, exe, tempHome } from '../tests/e2e/support.mjs';
import { percentile, runnerHome } from './window_support.mjs';

const starts = Number(process.argv[2] ?? 7);
const other = process.argv[3] ? join(process.argv[3], 'tallowbrook') : null;
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Waits for the first contentful paint of the document in view: its time and the load figures.
const PAINT = `const wait = () => {
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    if (!paint) return setTimeout(wait, 10);
    const nav = performance.getEntriesByType('navigation')[0];
    done({ paint: paint.startTime, fp: performance.getEntriesByName('first-paint')[0]?.startTime ?? null,
      response: nav?.responseEnd ?? null, dom: nav?.domContentLoadedEventEnd ?? null });
  };
  wait();`;

async function ours(home, binary = exe) {
  const driver = await WebDriver.start(home.env, ['--automation'], binary);
  try {
    return await driver.run(PAINT);
  } finally {
    await driver.stop();
  }
}

async function oneLine(home, file) {
  const driver = await WebDriver.start(home.env, ['--automation'], MINIBROWSER, { ownPage: false });
  try {
    await driver.request('POST', `/session/${driver.session}/url`, { url: `file://${file}` });
    return await driver.run(PAINT);
  } finally {
    await driver.stop();
  }
}

const home = runnerHome();
const peerHome = tempHome();
mkdirSync(peerHome.data, { recursive: true });
const file = join(peerHome.root, 'one.html');
writeFileSync(file, '<!doctype html><meta charset="utf-8"><title>one</title><p>One line of text.</p>\n');

const window = [];
const otherWindow = [];
const floor = [];
for (let i = 0; i < starts; i++) {
  if (other) otherWindow.push(await ours(home, other));
  window.push(await ours(home));
  floor.push(await oneLine(peerHome, file));
}
const line = (name, runs, key) => {
  const values = runs.map((run) => run[key]).filter((v) => typeof v === 'number');
  if (values.length === 0) return `${name.padEnd(34)} -`;
  return `${name.padEnd(34)} p50 ${percentile(values, 50).toFixed(0)} ms  min ${Math.min(...values).toFixed(0)} ms  max ${Math.max(...values).toFixed(0)} ms`;
};
console.log(`${starts} fresh starts each, interleaved`);
console.log(line('window: first contentful paint', window, 'paint'));
console.log(line('window: DOMContentLoaded end', window, 'dom'));
console.log(line('window: page answered', window, 'response'));
if (other) {
  console.log(`other build: ${process.argv[3]}`);
  console.log(line('other build: first contentful paint', otherWindow, 'paint'));
  console.log(line('other build: DOMContentLoaded end', otherWindow, 'dom'));
  console.log(line('other build: page answered', otherWindow, 'response'));
}
console.log(line('one-line page: first contentful paint', floor, 'paint'));
const ratio = percentile(window.map((r) => r.paint), 50) / percentile(floor.map((r) => r.paint), 50);
console.log(`ratio of the medians (window / one-line page): ${ratio.toFixed(2)}`);
if (other) {
  const otherRatio = percentile(otherWindow.map((r) => r.paint), 50) / percentile(floor.map((r) => r.paint), 50);
  console.log(`ratio of the medians (other build / one-line page): ${otherRatio.toFixed(2)}`);
  // Each round starts the two builds one after the other: the ratio within a round is less touched
  // by the load changing between rounds.
  const paired = window.map((run, i) => run.paint / otherWindow[i].paint);
  console.log(`median of the rounds' ratios (window / other build): ${percentile(paired, 50).toFixed(2)}`);
}
rmSync(home.root, { recursive: true, force: true });
rmSync(peerHome.root, { recursive: true, force: true });
process.exit(0);
