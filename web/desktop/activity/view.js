// The Activity pane's entries as HTML: a heading per day, then each entry with its mark, text,
// folder and time; the title line's button.
import { html } from '../../shared/html.js';
import { lineIcon } from '../core/layout.js';
import { clockText, dayHeading, dayKey, folderLine, kindOf } from './model.js';

const ICONS = {
  phone: lineIcon(html`<rect x="7" y="3" width="10" height="18" rx="2"/><path d="M11 18h2"/>`, 12),
  git: lineIcon(html`<circle cx="6" cy="6" r="2"/><circle cx="6" cy="18" r="2"/><circle cx="18" cy="9" r="2"/><path d="M6 8v8M18 11c0 4-6 3-10 6"/>`, 12),
};
export const ACTIONS = html`<button type="button" class="icon-btn" data-pa="activity-clear" title="Clear the timeline">Clear</button>`;
const EMPTY = html`<div class="list-empty"><div>Nothing yet.</div>
  <div class="muted small">Finished turns, permission requests, started/ended sessions and git actions appear here.</div></div>`;

// `index`: the entry's place in the list, which a click on it names; newer than `seenAt`: new.
function entryHtml(entry, index, seenAt) {
  const kind = kindOf(entry.kind);
  const mark = kind.mark === null ? ICONS[entry.kind] : kind.mark;
  const folder = folderLine(entry);
  const classes = ['act', `act-${String(entry.kind).replace(/[^a-z-]/g, '')}`];
  if (entry.t > seenAt) classes.push('new');
  if (entry.sid) classes.push('has-session');
  return html`<div class="${classes.join(' ')}" data-entry="${index}" title="${entry.cwd}">
    <span class="act-mark">${mark}</span>
    <span class="act-main"><span class="act-text">${entry.text}</span>${folder ? html`<span class="muted small act-where">${folder}</span>` : ''}</span>
    <span class="muted small act-time">${clockText(entry.t)}</span></div>`;
}

export function listHtml(items, seenAt, now) {
  if (items.length === 0) return EMPTY;
  let day = null;
  const parts = [];
  items.forEach((entry, index) => {
    if (dayKey(entry.t) !== day) {
      day = dayKey(entry.t);
      parts.push(html`<div class="act-day muted small">${dayHeading(entry.t, now)}</div>`);
    }
    parts.push(entryHtml(entry, index, seenAt));
  });
  return parts;
}
