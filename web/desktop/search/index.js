// The Search pane plugged into the page core.
import './search.css';
import { createSearchPanel } from './search_panel.js';

// Plugs the Search pane into the page core (a builder of main.js).
export function buildSearch(page) {
  const panel = createSearchPanel({
    doc: page.doc,
    win: page.win,
    invoke: (name, args) => page.call(name, args),
    roots: () => page.state.roots,
    log: page.log,
    openResult(match) {
      if (page.sessions.has(match.id)) {
        page.selectSession(match.id);
        return;
      }
      page.notePast?.(match);
      if (!page.openPastSession?.(match.id)) page.showNote("That session's conversation is no longer on this machine.");
    },
  });
  page.panes.register('search', {
    opened() {
      panel.render();
      panel.focus();
    },
  });
  page.search = panel;
}
