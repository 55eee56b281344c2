// Where a session is and how long ago something happened, as the rows of every pane write it.
import { isAtOrInside, pathKey, shortName } from './paths.js';

export const RECENT_MS = 300000;

export function ageText(modifiedMs, now) {
  const seconds = Math.floor(Math.max(0, now - modifiedMs) / 1000);
  if (seconds < 60) return 'now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h`;
  return `${Math.floor(seconds / 86400)}d`;
}

// "now", "<m>m", "<h>h", "<d>d".
export function shortAge(then, now) {
  return ageText(then ?? now, now);
}

// The folder below its workspace root, as it is ("" at the root).
export function belowRoot(cwd, root) {
  const path = String(cwd ?? '');
  if (!root || pathKey(root) === pathKey(path) || !isAtOrInside(path, root)) return '';
  return path.slice(String(root).replace(/[\\/]+$/, '').length).replace(/^[\\/]+/, '');
}

// The workspace's name, then the folder below it with "/" between the parts.
export function placeText(cwd, root) {
  const name = shortName(root);
  const rest = belowRoot(cwd, root);
  return rest ? `${name}/${rest.replace(/\\/g, '/')}` : name;
}
