// The actions as a pane of the window: Search Everywhere, what every action does where no part of
// the window has bound it itself, and the Settings dialog's Shortcuts pane (registered after the
// settings). Its interface: the palette {open(actionsOnly), close(), refresh(), loadRepos()}.
import './actions.css';
import { createPalette } from './palette.js';
import { bindDefaultActions } from './run_actions.js';
import { createShortcutsPane } from './shortcuts_pane.js';

function mountShortcuts(page) {
  const shortcuts = page.pane('settings').mount('shortcuts', {
    build(section) {
      const pane = createShortcutsPane(page, section);
      return { opened: pane.reset, closed: pane.stop, holdsEscape: pane.holdsEscape, draw: pane.draw };
    },
  });
  shortcuts.draw();
}

function buildActions(page) {
  const palette = createPalette(page);
  bindDefaultActions(page, palette);
  mountShortcuts(page);
  page.on('started', () => palette.loadRepos());
  return palette;
}

export const actionsPane = { id: 'actions', build: buildActions };
