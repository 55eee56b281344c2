// What the Active and All Sessions panes show, without the DOM: the lists and groups, and the
// texts of session rows, past-session rows and the context meter.
import { pathKey, rootOf, shortName } from '../core/paths.js';
import { belowRoot, RECENT_MS, shortAge } from '../core/places.js';
import { statusLabel } from '../core/status.js';

export const PAST_SHOWN = 3;

// A worktree's folder is not shown; its name follows instead.
export function withWorktree(place, record) {
  const cut = String(place ?? '').replace(/[\\/]?\.claude[\\/]worktrees[\\/][^\\/]+[\\/]?$/, '');
  return [cut, record?.worktree ? `worktree ${record.worktree}` : ''].filter(Boolean).join(' · ');
}

export function warningText(record) {
  if (record.runaway) return `runaway? ${record.runaway}`;
  if (record.collide) return `same file as ${String(record.collide).split(':')[0]}`;
  return '';
}

export function subLine(record, place) {
  const tries = record.group ? `try ${record.tryNo ?? '?'} of ${record.tries ?? '?'}` : '';
  const parts =
    record.status === 'needs' && record.ask
      ? [warningText(record), record.ask, tries, place]
      : [warningText(record), record.external ? 'terminal' : '', statusLabel(record.status), tries, place, record.lastMsg];
  return parts.filter(Boolean).join(' · ');
}

// The task list's progress while it is unfinished: "2/5".
export function taskProgress(tasks) {
  if (!Array.isArray(tasks) || tasks.length === 0) return '';
  const done = tasks.filter((task) => task?.status === 'completed').length;
  return done < tasks.length ? `${done}/${tasks.length}` : '';
}

// The Active pane: needing sessions first, under their own heading.
export function activeSections(records, unreadOnly) {
  const shown = unreadOnly ? records.filter((record) => record.status === 'needs' || record.unread > 0) : records;
  return {
    needing: shown.filter((record) => record.status === 'needs'),
    others: shown.filter((record) => record.status !== 'needs'),
    empty: shown.length === 0,
  };
}

export function activeEmptyText(unreadOnly) {
  return unreadOnly
    ? ['Nothing unread.', 'Sessions that need you or have finished show up here.']
    : ['Nothing running.', 'Start a session, or resume one from All Sessions.'];
}

export function isRecentPast(past, now) {
  return now - (past.modified_ms ?? 0) < RECENT_MS;
}

// The texts of one past-session row.
export function pastRowTexts(past, root, now) {
  const recent = isRecentPast(past, now);
  const title = String(past.title ?? '').trim();
  const prompt = String(past.first_prompt ?? '').trim();
  return {
    recent,
    tooltip: `${recent ? 'Active in the last few minutes - may be open in a terminal' : 'Resume'} - ${past.cwd ?? ''}`,
    text: title || '(untitled)',
    sub: [belowRoot(past.cwd, root), prompt && prompt !== title ? prompt : ''].filter(Boolean).join(' · '),
    right: recent ? 'active' : shortAge(past.modified_ms ?? 0, now),
  };
}

// The first folder below the root; the root itself and `.claude` at the root are the root bucket.
function bucketOf(cwd, root) {
  const rest = belowRoot(cwd, root);
  const first = rest.split(/[\\/]/)[0] ?? '';
  return first === '' || first === '.claude' ? '' : first;
}

function joinPath(root, name) {
  const base = String(root).replace(/[\\/]+$/, '');
  const separator = base.includes('\\') && !base.includes('/') ? '\\' : '/';
  return `${base}${separator}${name}`;
}

// All Sessions: one group per workspace root (and per folder under no root), buckets by the first
// folder below the root, newest and needing groups first.
// records: in the session model's order; past: newest first; collapsed, expanded: Sets of keys.
export function allSessionGroups({ records, past, roots, filter = '', nameOf, collapsed = new Set(), expanded = new Set() }) {
  const needle = String(filter ?? '').trim().toLowerCase();
  const groups = new Map();
  const groupFor = (root) => {
    const key = pathKey(root);
    if (!groups.has(key)) groups.set(key, { root, key, name: shortName(root), needs: 0, unread: 0, last: 0, matched: false, buckets: new Map() });
    return groups.get(key);
  };
  const bucketFor = (group, cwd) => {
    const name = bucketOf(cwd, group.root);
    const key = pathKey(name);
    if (!group.buckets.has(key)) {
      group.buckets.set(key, { key, name, folder: name ? joinPath(group.root, name) : group.root, sessions: [], past: [], latest: 0 });
    }
    return group.buckets.get(key);
  };
  for (const root of roots ?? []) groupFor(root);

  const listed = new Set();
  for (const record of records) {
    listed.add(record.id);
    const group = groupFor(rootOf(record.cwd, roots));
    if (needle && !`${nameOf(record)} ${record.cwd ?? ''} ${record.lastMsg ?? ''}`.toLowerCase().includes(needle)) continue;
    group.matched = true;
    if (record.status === 'needs') group.needs++;
    if (record.unread > 0) group.unread += record.unread;
    group.last = Math.max(group.last, record.lastEvent ?? 0);
    const bucket = bucketFor(group, record.cwd);
    bucket.sessions.push(record);
    bucket.latest = Math.max(bucket.latest, record.lastEvent ?? 0);
  }
  for (const row of past ?? []) {
    if (listed.has(row.id)) continue;
    const group = groups.get(pathKey(rootOf(row.cwd, roots)));
    if (!group) continue;
    if (needle && !`${row.title ?? ''} ${row.first_prompt ?? ''} ${row.cwd ?? ''}`.toLowerCase().includes(needle)) continue;
    group.matched = true;
    group.last = Math.max(group.last, row.modified_ms ?? 0);
    const bucket = bucketFor(group, row.cwd);
    bucket.past.push(row);
    bucket.latest = Math.max(bucket.latest, row.modified_ms ?? 0);
  }

  const shown = [...groups.values()].filter((group) => !needle || group.matched);
  shown.sort((a, b) => Number(b.needs > 0) - Number(a.needs > 0) || b.last - a.last);
  return shown.map((group) => {
    const buckets = [...group.buckets.values()].sort(
      (a, b) => Number(b.key === '') - Number(a.key === '') || b.latest - a.latest,
    );
    const subheadings = buckets.length > 1 || (buckets.length === 1 && buckets[0].key !== '');
    return {
      root: group.root,
      key: group.key,
      name: group.name,
      needs: group.needs,
      unread: group.unread,
      closed: collapsed.has(group.key) && group.needs === 0,
      subheadings,
      buckets: buckets.map((bucket) => {
        const expandKey = `${group.key}|${bucket.key}`;
        const open = Boolean(needle) || expanded.has(expandKey);
        const extra = needle ? 0 : Math.max(0, bucket.past.length - PAST_SHOWN);
        return {
          ...bucket,
          label: bucket.key === '' ? `${group.name} (root)` : bucket.name,
          expandKey,
          pastShown: open ? bucket.past : bucket.past.slice(0, PAST_SHOWN),
          more: extra === 0 ? '' : open ? 'Show fewer' : `Show ${extra} more`,
        };
      }),
    };
  });
}

export function allEmptyText(filter, settingsShown) {
  if (String(filter ?? '').trim()) return 'No session matches.';
  // Until the Settings dialog exists, the way in is New session, which adds its folder.
  return settingsShown ? 'No workspaces yet - add one in Settings.' : 'No workspaces yet - start a session with New session.';
}
