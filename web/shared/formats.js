// Sizes, relative times, countdowns and pairing codes as the pages show them.

const KIB = 1024;
const MIB = 1024 * 1024;

export function formatSize(bytes) {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${Math.max(1, Math.round(bytes / KIB))} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}

// then and now are milliseconds since the epoch.
export function timeAgo(then, now) {
  const s = Math.max(0, Math.round((now - then) / 1000));
  if (s < 45) return 'now';
  if (s < 3600) return `${Math.max(1, Math.round(s / 60))} min`;
  if (s < 86400) return `${Math.round(s / 3600)} h`;
  return `${Math.round(s / 86400)} d`;
}

export function countdown(until, now) {
  const s = Math.max(0, Math.ceil((until - now) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export function formatPairCode(code) {
  const text = String(code ?? '');
  return text.length === 10 ? `${text.slice(0, 5)} ${text.slice(5)}` : text;
}

const LOOKING_MS = 120000;

// Whether the user counts as looking at the computer.
export function isRecent(windowFocused, lastInputMs, now) {
  return Boolean(windowFocused) && now - lastInputMs < LOOKING_MS;
}
