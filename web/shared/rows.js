// Session rows: the form in which the desktop hands its sessions to phones,
// and the grouping, sorting and filtering the phone applies to them.
import { naturalCompare } from './paths.js';

export const STATUS_LABELS = Object.freeze({
  starting: 'starting',
  idle: 'ready',
  working: 'working',
  needs: 'needs you',
  done: 'done',
  exited: 'ended',
  suspended: 'not running',
});

const MAX_PAST_ROWS = 300;

function placeOf(placeFn, cwd) {
  const place = placeFn(cwd) ?? {};
  return { ws: place.ws ?? '', folder: place.folder ?? '' };
}

export function sessionRows(sessions, nameFn, placeFn, ctxFn, bgFn) {
  return sessions.map((session) => {
    const { ws, folder } = placeOf(placeFn, session.cwd);
    const row = {
      id: session.id,
      name: nameFn(session),
      status: session.status,
      unread: session.unread ?? 0,
      msg: session.lastMsg ?? '',
      ws,
      folder,
      running: Boolean(session.running),
      pinned: Boolean(session.pinned),
      at: session.lastEvent ?? 0,
      mode: session.permMode ?? '',
      ask: session.ask ?? '',
      ctx: ctxFn(session.id) ?? null,
    };
    const bg = bgFn(session.id);
    if (bg) row.bg = bg;
    return row;
  });
}

export function pastRows(past, openIds, placeFn) {
  const open = new Set(openIds);
  return past
    .filter((session) => !open.has(session.id))
    .sort((a, b) => (b.modified_ms ?? 0) - (a.modified_ms ?? 0))
    .slice(0, MAX_PAST_ROWS)
    .map((session) => ({
      id: session.id,
      name: session.title || session.first_prompt || 'Session',
      status: 'suspended',
      unread: 0,
      msg: '',
      ...placeOf(placeFn, session.cwd),
      running: false,
      pinned: false,
      at: session.modified_ms ?? 0,
      mode: '',
      ask: '',
      ctx: null,
      earlier: true,
    }));
}

// Pinned rows first, then the newest event first.
function compareRows(a, b) {
  return Number(Boolean(b.pinned)) - Number(Boolean(a.pinned)) || (b.at ?? 0) - (a.at ?? 0);
}

const STATUS_GROUPS = [
  { key: 'needs', title: 'Needs you', statuses: ['needs'] },
  { key: 'working', title: 'Working', statuses: ['working', 'starting'] },
  { key: 'done', title: 'Done', statuses: ['done'] },
  { key: 'idle', title: 'Ready', statuses: ['idle'] },
];

export function statusGroups(rows) {
  const live = rows.filter((row) => row.running && row.status !== 'exited' && row.status !== 'suspended');
  return STATUS_GROUPS.map(({ key, title, statuses }) => ({
    key,
    title,
    rows: live.filter((row) => statuses.includes(row.status)).sort(compareRows),
  })).filter((group) => group.rows.length > 0);
}

function attentionRank(row) {
  if (row.status === 'needs') return 0;
  return row.running ? 1 : 2;
}

function groupFor(groups, ws) {
  let group = groups.get(ws);
  if (!group) groups.set(ws, (group = { ws, rows: [], earlier: [] }));
  return group;
}

export function workspaceGroups(rows, earlierRows = []) {
  const groups = new Map();
  const listed = new Set(rows.map((row) => row.id));
  for (const row of rows) groupFor(groups, row.ws ?? '').rows.push(row);
  for (const row of earlierRows) {
    if (!listed.has(row.id)) groupFor(groups, row.ws ?? '').earlier.push(row);
  }
  const result = [...groups.values()];
  for (const group of result) {
    group.rows.sort((a, b) => attentionRank(a) - attentionRank(b) || compareRows(a, b));
    group.earlier.sort((a, b) => (b.at ?? 0) - (a.at ?? 0));
  }
  const onlyEarlier = (group) => Number(group.rows.length === 0);
  return result.sort((a, b) => onlyEarlier(a) - onlyEarlier(b) || naturalCompare(a.ws, b.ws));
}

export function filterRows(rows, query) {
  const words = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  return rows.filter((row) => {
    const text = `${row.name ?? ''} ${row.ws ?? ''} ${row.folder ?? ''}`.toLowerCase();
    return words.every((word) => text.includes(word));
  });
}

export function needsCount(rows) {
  return rows.filter((row) => row.status === 'needs').length;
}
