// The side panel as a pane of the window: the rail with the panel's open pane, fold state and width,
// and the Active and All Sessions panes, drawn on every render (built with the first frame: the other
// panes find the rail built). The sessions pane, built later, hands the rows what opening a past
// session and deleting one do (`handleRows`); until then those clicks do nothing.
import { createRail } from './rail.js';
import { renderActiveList, renderAllList, wireSessionRows } from './session_list.js';

function buildPanels(page) {
  page.rail = createRail(page.doc, page.state.ui, page.railChanged);
  // The first state counts as a change.
  page.railChanged(page.rail.state, null);
  const rowActions = { openPastSession() {}, deleteSession() {} };
  wireSessionRows(page.doc, page, rowActions);
  page.on('render', () => {
    renderActiveList(page.doc, page);
    renderAllList(page.doc, page);
  });
  return {
    handleRows({ openPastSession, deleteSession }) {
      Object.assign(rowActions, { openPastSession, deleteSession });
    },
  };
}

export const panelsPane = { id: 'panels', provides: ['handleRows'], build: buildPanels };
