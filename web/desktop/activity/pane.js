// The Activity pane (pane-activity): the timeline every part of the page adds to, kept in the
// named store "activity", with the rail badge of unseen entries and its title-line button.
import { html, render } from '../../shared/html.js';
import { lineIcon } from '../core/layout.js';
import { clockText, dayHeading, dayKey, folderLine, kindOf } from './model.js';
import { createTimeline } from './timeline.js';
import './activity.css';

const ICONS = {
  phone: lineIcon(html`<rect x="7" y="3" width="10" height="18" rx="2"/><path d="M11 18h2"/>`, 12),
  git: lineIcon(html`<circle cx="6" cy="6" r="2"/><circle cx="6" cy="18" r="2"/><circle cx="18" cy="9" r="2"/><path d="M6 8v8M18 11c0 4-6 3-10 6"/>`, 12),
};
const ACTIONS = html`<button type="button" class="icon-btn" data-pa="activity-clear" title="Clear the timeline">Clear</button>`;
const EMPTY = html`<div class="list-empty"><div>Nothing yet.</div>
  <div class="muted small">Finished turns, permission requests, started/ended sessions and git actions appear here.</div></div>`;

// ctx: doc, call, timers, now(), badge(text), openEntry(entry).
export function createActivityPanel(ctx) {
  const pane = ctx.doc.getElementById('pane-activity');
  render(pane, html`<div id="activityList" class="list activity-list"></div>`);
  const list = ctx.doc.getElementById('activityList');
  const timeline = createTimeline(ctx);
  let shownItems = [];

  function entryHtml(entry, index) {
    const kind = kindOf(entry.kind);
    const mark = kind.mark === null ? ICONS[entry.kind] : kind.mark;
    const folder = folderLine(entry);
    const classes = ['act', `act-${String(entry.kind).replace(/[^a-z-]/g, '')}`];
    if (entry.t > timeline.seenAt) classes.push('new');
    if (entry.sid) classes.push('has-session');
    return html`<div class="${classes.join(' ')}" data-entry="${index}" title="${entry.cwd}">
      <span class="act-mark">${mark}</span>
      <span class="act-main"><span class="act-text">${entry.text}</span>${folder ? html`<span class="muted small act-where">${folder}</span>` : ''}</span>
      <span class="muted small act-time">${clockText(entry.t)}</span></div>`;
  }

  function draw() {
    shownItems = timeline.list();
    if (shownItems.length === 0) {
      render(list, EMPTY);
      return;
    }
    const now = ctx.now();
    let day = null;
    const parts = [];
    shownItems.forEach((entry, index) => {
      if (dayKey(entry.t) !== day) {
        day = dayKey(entry.t);
        parts.push(html`<div class="act-day muted small">${dayHeading(entry.t, now)}</div>`);
      }
      parts.push(entryHtml(entry, index));
    });
    render(list, parts);
  }

  list.addEventListener('click', (event) => {
    const row = event.target instanceof Element ? event.target.closest('[data-entry]') : null;
    const entry = row ? shownItems[Number(row.dataset.entry)] : null;
    if (entry) ctx.openEntry(entry);
  });

  return {
    load: () => timeline.load(),
    add: (kind, text, cwd, sid) => timeline.add(kind, text, cwd, sid),
    markSeen: () => timeline.markSeen(),
    list: (n) => timeline.list(n),
    render: draw,
    actions: () => ACTIONS,
    onAction(key) {
      if (key !== 'activity-clear') return false;
      timeline.clear();
      draw();
      return true;
    },
  };
}

// The Activity pane of the window: the addActivity hook, the rail's badge and open pane, and the
// title line's button. Its interface is the panel.
function buildActivity(page, { sessions }) {
  const shown = () => Boolean(page.rail && !page.rail.state.collapsed && page.rail.state.panel === 'activity');
  const panel = createActivityPanel({
    doc: page.doc,
    call: page.call,
    timers: page.win,
    now: () => Date.now(),
    badge: (text) => page.rail?.badge('activity', text, 'info'),
    openEntry(entry) {
      if (!entry.sid) return;
      if (page.sessions.get(entry.sid)) page.selectSession(entry.sid);
      else if (page.past.some((row) => row.id === entry.sid)) sessions.openPastSession(entry.sid);
    },
  });
  panel.addShown = (kind, text, cwd, sid) => {
    panel.add(kind, text, cwd, sid);
    if (shown()) panel.render();
  };
  page.titleLine.register('activity', {
    actions: () => panel.actions(),
    onAction: (key) => panel.onAction(key),
    // Drawn before the opening counts, so what came since the last look stands out once.
    opened() {
      panel.render();
      panel.markSeen();
    },
  });
  panel.load().then(() => {
    if (shown()) panel.render();
  });
  return panel;
}

export const activityPane = {
  id: 'activity',
  needs: ['sessions'],
  provides: ['list'],
  build: buildActivity,
  hooks: { addActivity: (panel, kind, text, cwd, sid) => panel.addShown(kind, text, cwd, sid) },
};
