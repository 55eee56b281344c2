// Plugs the actions into the page core: Search Everywhere, what every action does where no part of
// the window has bound it itself, and the Settings dialog's Shortcuts pane (a builder of main.js,
// after the settings).
import './actions.css';
import { createPalette } from './palette.js';
import { bindDefaultActions } from './run_actions.js';
import { createShortcutsPane } from './shortcuts_pane.js';

function mountShortcuts(page) {
  const shortcuts = page.settingsDialog.mount('shortcuts', {
    build(section) {
      const pane = createShortcutsPane(page, section);
      return { opened: pane.reset, closed: pane.stop, holdsEscape: pane.holdsEscape, draw: pane.draw };
    },
  });
  shortcuts.draw();
}

export function buildActions(page) {
  page.palette = createPalette(page);
  bindDefaultActions(page);
  mountShortcuts(page);
  page.on('started', () => page.palette.loadRepos());
}
