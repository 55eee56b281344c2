// Plugs the side panel into the page core: the rail with the panel's open pane, fold state and
// width, and the Active and All Sessions panes, drawn on every render (the first builder of main.js:
// the others find the rail built).
import { createRail } from './rail.js';
import { renderActiveList, renderAllList, wireSessionRows } from './session_list.js';

export function buildPanels(page) {
  page.rail = createRail(page.doc, page.state.ui, page.railChanged);
  // The first state counts as a change.
  page.railChanged(page.rail.state, null);
  wireSessionRows(page.doc, page);
  page.on('render', () => {
    renderActiveList(page.doc, page);
    renderAllList(page.doc, page);
  });
}
