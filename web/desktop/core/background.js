// The tag of work a turn left running (the background items of a session record), as the session
// rows, the phone panel and the shells show it.
import { countText } from './formats.js';

const KINDS = ['shell', 'agent', 'workflow', 'task'];

function joinAnd(parts) {
  if (parts.length <= 1) return parts.join('');
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

// The tag of background items left running when a turn ended (items from the `Stop` event).
export function backgroundSummary(items) {
  const list = Array.isArray(items) ? items : [];
  const counts = KINDS.map((kind) => [kind, list.filter((item) => item.kind === kind).length]).filter(([, n]) => n > 0);
  const parts = [];
  if (counts.length > 0) parts.push(`${joinAnd(counts.map(([kind, n]) => countText(n, kind)))} still running`);
  if (list.some((item) => item.kind === 'wake')) parts.push('set to wake itself');
  return parts.join(', ');
}

export function backgroundDetail(items) {
  const list = Array.isArray(items) ? items : [];
  const texts = list.map((item) => {
    const kind = item.kind === 'wake' ? 'wakes itself' : item.kind;
    return item.text ? `${kind}: ${item.text}` : kind;
  });
  return `Left running when the turn ended - ${texts.join('; ')}`;
}

export function rowBackgroundSummary(items) {
  return backgroundSummary(items).replace(' still running', ' running');
}
