// The past-session list as the History dialog shows it, and the texts of removing a session.
import { ageText, RECENT_MS } from '../core/places.js';

export function matchesFilter(row, filter) {
  const needle = String(filter ?? '').trim().toLowerCase();
  if (!needle) return true;
  return `${row.title ?? ''} ${row.first_prompt ?? ''} ${row.cwd ?? ''}`.toLowerCase().includes(needle);
}

// The path of `folder` inside `root` ("" for the root itself).
export function insideRoot(folder, root) {
  const path = String(folder ?? '');
  const base = String(root ?? '').replace(/\/+$/, '');
  if (path === base) return '';
  return path.startsWith(`${base}/`) ? path.slice(base.length + 1) : path;
}

// Rows grouped by workspace in order of first appearance.
export function historyGroups(rows, { filter = '', rootOf, listed = new Set(), now = Date.now() } = {}) {
  const groups = new Map();
  for (const row of rows) {
    if (!matchesFilter(row, filter)) continue;
    const root = rootOf(row.cwd ?? '');
    let group = groups.get(root);
    if (!group) groups.set(root, (group = { root, rows: [] }));
    const title = String(row.title ?? '').trim() || '(untitled)';
    const sub = [insideRoot(row.cwd, root)];
    const prompt = String(row.first_prompt ?? '').trim();
    if (prompt && prompt !== String(row.title ?? '').trim()) sub.push(prompt);
    group.rows.push({
      id: row.id,
      title,
      sub: sub.filter(Boolean).join(' · '),
      age: ageText(row.modified_ms ?? 0, now),
      action: listed.has(row.id) ? 'Open' : 'Resume',
    });
  }
  return [...groups.values()];
}

// failure: why the last listing failed ({missing: true} when this build cannot list them), or null.
export function emptyHistoryText(filter, failure = null) {
  if (failure?.missing) return 'Past sessions cannot be listed in this build yet.';
  if (failure) return `Could not list the past sessions: ${failure.text}`;
  return String(filter ?? '').trim() ? 'No past sessions match.' : 'No past sessions found in ~/.claude/projects.';
}

export function deleteSessionText({ name, runningHere, mayBeOpen, trash = 'trash' }) {
  const parts = [
    `"${name}" leaves Tallowbrook and its conversation is moved to the ${trash}. ` +
      `It can no longer be resumed - unless you restore it from the ${trash}.`,
  ];
  if (runningHere) parts.push('Its console is running here and is ended first.');
  if (mayBeOpen) parts.push('It was active in the last few minutes and may still be open in a terminal - close it there first.');
  return parts.join(' ');
}

// What a past session becomes when it is opened: one modified a moment ago may still be open in a terminal.
export function pastRecordFields(past, now) {
  const fields = {
    cwd: past.cwd ?? '',
    autoTitle: [...String(past.title ?? '')].slice(0, 80).join(''),
    hasTranscript: true,
    lastEvent: past.modified_ms ?? now,
  };
  if (now - (past.modified_ms ?? 0) < RECENT_MS) {
    return { ...fields, external: true, status: 'idle', lastMsg: 'may be open in a terminal' };
  }
  return { ...fields, status: 'suspended' };
}
