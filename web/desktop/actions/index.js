// Plugs the actions into the page core: Search Everywhere and what every action does where no
// part of the window has bound it itself (a builder of main.js).
import './actions.css';
import { createPalette } from './palette.js';
import { bindDefaultActions } from './run_actions.js';

export { createShortcutsPane } from './shortcuts_pane.js';

export function buildActions(page) {
  page.palette = createPalette(page);
  bindDefaultActions(page);
  page.on('started', () => page.palette.loadRepos());
}
