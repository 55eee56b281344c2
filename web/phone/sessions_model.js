// The sessions page's lists and a row's lines. No DOM here.
import { STATUS_LABELS, filterRows, statusGroups, timeAgo, workspaceGroups } from '../shared/model.js';

export const EARLIER_SHOWN = 5;

export const MODE_NAMES = Object.freeze({
  default: 'default mode',
  plan: 'plan mode',
  acceptEdits: 'accept edits',
  auto: 'auto mode',
  bypassPermissions: 'bypass permissions',
  dontAsk: "don't ask",
});

export function modeName(mode) {
  return MODE_NAMES[mode] ?? `${mode} mode`;
}

export function statusLabel(status) {
  return STATUS_LABELS[status] ?? String(status ?? '');
}

export function dotOf(status) {
  if (status === 'starting' || status === 'working') return 'working';
  if (status === 'needs' || status === 'done' || status === 'idle') return status;
  return 'ended';
}

export function placeLine(row) {
  return [row.ws, row.folder].filter(Boolean).join(' / ');
}

export function rowLines(row, now) {
  const main = row.status === 'needs' ? row.ask || row.msg || 'needs your input' : row.msg || '';
  const right = row.running || row.earlier ? timeAgo(row.at ?? 0, now) : statusLabel(row.status);
  return { main, bg: row.bg || '', place: placeLine(row), right };
}

// Active: the running rows in their status groups, or the sentence for none.
export function activeView(rows, earlier, query) {
  const groups = statusGroups(filterRows(rows, query));
  if (groups.length > 0) return { groups };
  if (String(query ?? '').trim()) return { empty: 'No running session matches.' };
  if (rows.length > 0 || earlier.length > 0)
    return { empty: 'No session is running on the computer. All shows the earlier ones.' };
  return { empty: 'No sessions yet. Start one on the computer.' };
}

// All: workspace groups; of each group's earlier sessions 5 are shown unless searching or opened.
export function allView(rows, earlier, query, opened = new Set()) {
  const searching = Boolean(String(query ?? '').trim());
  const groups = workspaceGroups(filterRows(rows, query), filterRows(earlier, query)).map((group) => {
    const all = searching || opened.has(group.ws);
    const shown = all ? group.earlier : group.earlier.slice(0, EARLIER_SHOWN);
    const hidden = group.earlier.length - EARLIER_SHOWN;
    let more = '';
    if (!searching && hidden > 0) more = opened.has(group.ws) ? 'Show fewer' : `Show ${hidden} more`;
    return { ws: group.ws, rows: group.rows, earlier: shown, earlierHeading: group.rows.length > 0 && shown.length > 0, more };
  });
  if (groups.length > 0) return { groups };
  return { empty: searching ? 'No session matches.' : 'No sessions yet. Start one on the computer.' };
}
