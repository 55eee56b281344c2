// The actions as a pane of the window: Search Everywhere, what every action does where no part of
// the window has bound it itself, and the Settings dialog's Shortcuts pane. The panes it needs are
// the ones those actions run.
import './actions.css';
import { createPalette } from './palette.js';
import { bindDefaultActions } from './run_actions.js';
import { createShortcutsPane } from './shortcuts_pane.js';

function mountShortcuts(page, settings) {
  const shortcuts = settings.mount('shortcuts', {
    build(section) {
      const pane = createShortcutsPane(page, section);
      return { opened: pane.reset, closed: pane.stop, holdsEscape: pane.holdsEscape, draw: pane.draw };
    },
  });
  shortcuts.draw();
}

function buildActions(page, panes) {
  const palette = createPalette(page, panes);
  bindDefaultActions(page, { ...panes, palette });
  mountShortcuts(page, panes.settings);
  page.on('started', () => palette.loadRepos());
  return {};
}

export const actionsPane = {
  id: 'actions',
  needs: ['settings', 'sessions', 'console', 'header', 'jobs', 'updates', 'code', 'git', 'docs'],
  build: buildActions,
};
