// The Search pane as a pane of the window.
import './search.css';
import { createSearchPanel } from './search_panel.js';

function buildSearch(page, { sessions }) {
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
      sessions.notePast(match);
      if (!sessions.openPastSession(match.id)) page.showNote("That session's conversation is no longer on this machine.");
    },
  });
  page.titleLine.register('search', {
    opened() {
      panel.render();
      panel.focus();
    },
  });
  return panel;
}

export const searchPane = { id: 'search', needs: ['sessions'], build: buildSearch };
