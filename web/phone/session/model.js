// The session page's rules: which row it shows, the line under its name, the chips, the tabs, what
// the bottom of the page holds, and the question before ending it. No DOM here.
import { modeName, placeLine, statusLabel } from '../sessions/model.js';

const TABS = Object.freeze([
  { name: 'Chat', tab: 'chat', path: '' },
  { name: 'Console', tab: 'console', path: '/console' },
  { name: 'Changes', tab: 'changes', path: '/changes' },
]);

// The running sessions' row, else the earlier one's; `listed` only for a row of the computer's list.
export function rowOf(id, rows, earlier) {
  const listed = rows.find((r) => r.id === id);
  return { listed, row: listed ?? earlier.find((r) => r.id === id) };
}

export function subLine(row) {
  if (!row) return "not in the computer's list";
  const line = [placeLine(row), statusLabel(row.status)].filter(Boolean).join(' · ');
  return row.bg ? `${line} · ${row.bg}` : line;
}

// The mode and the context used, as far as the row tells them.
export function chipsOf(row) {
  if (!row) return [];
  const chips = [];
  if (row.mode) chips.push({ text: modeName(row.mode) });
  if (typeof row.ctx === 'number') {
    const pct = Math.round(row.ctx);
    chips.push({ gauge: Math.max(0, Math.min(100, pct)), text: `${pct}%` });
  }
  return chips;
}

export function tabLinks(id, tab) {
  const base = `#/s/${encodeURIComponent(id)}`;
  return TABS.map((link) => ({ name: link.name, hash: base + link.path, on: link.tab === tab }));
}

// What the bottom of the page holds: the chat's or the console's compose area for a phone that may
// reply to a running session, else the tab bar.
export function bottomOf(level, row, tab) {
  const canCompose = (level === 'reply' || level === 'full') && row?.running && tab !== 'changes';
  if (!canCompose) return 'tabs';
  return tab === 'chat' ? 'chat' : 'console';
}

// Ending a running session asks first; removing an ended one from the list does not.
export function endQuestion(row) {
  if (!row.running) return null;
  return `End "${row.name || 'this session'}" on the computer? Its console closes. The conversation is kept and can be resumed.`;
}

// What a resume waits to see change: whether the computer lists the session, its status, whether it
// runs and its time.
export function resumeMark(listed, row) {
  return JSON.stringify([Boolean(listed), row?.status, row?.running, row?.at]);
}

// What the head of the page (the top bar, the banner, the chips) depends on.
export function headSignature({ row, sub, full, listed, resuming }) {
  return JSON.stringify([row?.name, sub, full, Boolean(listed), row?.running, row?.mode, row?.ctx, resuming]);
}
