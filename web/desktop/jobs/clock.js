// The page's one live clock: once a second every element that carries a start time
// (data-clock-since, ms since the epoch) is rewritten with the time elapsed since then.
import { elapsedText } from './texts.js';

const started = new WeakSet();

export function startLiveClocks(doc, timers = globalThis) {
  if (started.has(doc)) return;
  started.add(doc);
  timers.setInterval(() => tickClocks(doc, Date.now()), 1000);
}

export function tickClocks(doc, now) {
  for (const element of doc.querySelectorAll('[data-clock-since]')) {
    element.textContent = elapsedText(now - Number(element.dataset.clockSince));
  }
}
