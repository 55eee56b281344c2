// The sessions page's lists, a row's lines, the line under the computer's name and the
// notifications prompt. No DOM here.
import { STATUS_LABELS, clockTime, filterRows, statusGroups, timeAgo, workspaceGroups } from '../../shared/model.js';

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

// What the list shows from top to bottom: the sentence for none, or headings, rows and the
// "Show n more" of a group.
export function listItems({ all, rows, earlier, query, opened }) {
  const shown = all ? allView(rows, earlier, query, opened) : activeView(rows, earlier, query);
  if (shown.empty) return [{ kind: 'empty', text: shown.empty }];
  const items = [];
  const push = (kind, fields) => items.push({ kind, ...fields });
  for (const group of shown.groups) {
    push('heading', { text: all ? group.ws || 'Other' : group.title });
    for (const row of group.rows) push('row', { row });
    if (!all) continue;
    if (group.earlierHeading) push('subheading', { text: 'Earlier sessions' });
    for (const row of group.earlier) push('row', { row });
    if (group.more) push('more', { ws: group.ws, text: group.more });
  }
  return items;
}

// "connected · as of 14:05": the connection, and when the list last came.
export function connectionLine(state, rowsAt) {
  const word = state === 'on' ? 'connected' : state === 'connecting' ? 'connecting' : 'not reachable';
  return rowsAt ? `${word} · as of ${clockTime(rowsAt)}` : word;
}

// The banner that offers notifications: none once they are on, put off or out of reach; on a
// browser that cannot have them, only an iPhone's one more step is worth telling.
export function notesPrompt({ phone, on, later, dismissed, trouble, apple }) {
  if (!phone || phone.notified || later || dismissed || !on) return null;
  if (trouble) return apple ? { kind: 'step', text: trouble } : null;
  return { kind: 'offer' };
}

// The page's own state: the search and the groups whose earlier sessions are all shown.
export class ListState {
  searching = false;
  query = '';
  opened = new Set();

  // Closing the search forgets what it held.
  toggleSearch() {
    this.searching = !this.searching;
    if (!this.searching) this.query = '';
    return this.searching;
  }

  toggleGroup(ws) {
    if (this.opened.has(ws)) this.opened.delete(ws);
    else this.opened.add(ws);
  }
}
