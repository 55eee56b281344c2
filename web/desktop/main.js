// The main window's page: builds the fixed regions, registers the panes, then starts the page core.
// The first frame needs only the side panel with its session lists; the other panes come in a chunk
// of their own that loads once that frame is out (later_panes.js).
import { createBackend, createPage, errorText, startPage } from './core/index.js';
import { buildLayout } from './core/layout.js';
import { panelsPane } from './panels/pane.js';

const backend = createBackend();

window.addEventListener('error', (event) => {
  backend.log('error', `${event.message} @ ${event.filename}:${event.lineno}`);
});
window.addEventListener('unhandledrejection', (event) => {
  backend.log('error', `unhandled: ${errorText(event.reason)}`);
});

buildLayout(document);

const page = createPage({ doc: document, win: window, backend });
page.registerPane(panelsPane);
startPage(page, { laterPanes: () => import('./later_panes.js').then((module) => module.LATER_PANES) });
