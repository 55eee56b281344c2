// The Usage pane as a pane of the window.
import './usage.css';
import { createUsagePanel } from './panel.js';

// A listed session's name, else a past session's title, else none.
function titleOf(page, id) {
  if (page.sessions.has(id)) return page.sessionName(id);
  const past = page.past.find((row) => row.id === id);
  return String(past?.title ?? '').trim() || null;
}

function buildUsage(page, { sessions }) {
  const shown = () => page.rail?.state.panel === 'usage' && !page.rail.state.collapsed;
  const panel = createUsagePanel({
    doc: page.doc,
    invoke: (name, args) => page.call(name, args),
    shown,
    rootOf: (path) => page.rootOf(path),
    titleOf: (id) => titleOf(page, id),
    openSession: (id) => sessions.openSessionById(id),
    budget: () => page.state.settings.dailyBudget,
    setBudget: (dollars) => page.setDailyBudget(dollars),
    redrawActions: () => {
      if (shown()) page.titleLine.redraw();
    },
    log: page.log,
  });
  page.titleLine.register('usage', {
    actions: () => panel.actions(),
    onAction: (key) => panel.onAction(key),
    opened: () => panel.load(),
  });
  // A budget set in the settings shows here at once.
  page.on('budget', () => {
    if (shown()) panel.render({ keepTyping: false });
  });
  page.on('event:usage-update', () => panel.update());
  return panel;
}

export const usagePane = { id: 'usage', needs: ['sessions'], build: buildUsage };
