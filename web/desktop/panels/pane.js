// The side panel as a pane of the window: the rail with the panel's open pane, fold state and width,
// and the Active and All Sessions panes, drawn on every render (registered first: the other panes
// find the rail built).
import { createRail } from './rail.js';
import { renderActiveList, renderAllList, wireSessionRows } from './session_list.js';

function buildPanels(page) {
  page.rail = createRail(page.doc, page.state.ui, page.railChanged);
  // The first state counts as a change.
  page.railChanged(page.rail.state, null);
  wireSessionRows(page.doc, page);
  page.on('render', () => {
    renderActiveList(page.doc, page);
    renderAllList(page.doc, page);
  });
  return {};
}

export const panelsPane = { id: 'panels', build: buildPanels };
