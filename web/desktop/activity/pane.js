// The Activity pane (pane-activity): the timeline every part of the page adds to, kept in the
// named store "activity", with the rail badge of unseen entries and its title-line button.
import { html, render } from '../../shared/html.js';
import { createTimeline } from './timeline.js';
import { ACTIONS, listHtml } from './view.js';
import './activity.css';

// ctx: doc, call, timers, now(), badge(text), openEntry(entry).
export function createActivityPanel(ctx) {
  const pane = ctx.doc.getElementById('pane-activity');
  render(pane, html`<div id="activityList" class="list activity-list"></div>`);
  const list = ctx.doc.getElementById('activityList');
  const timeline = createTimeline(ctx);
  let shownItems = [];

  function draw() {
    shownItems = timeline.list();
    render(list, listHtml(shownItems, timeline.seenAt, ctx.now()));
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
// title line's button. It provides the timeline's newest entries (`list(n)`).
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
