// The main window's page: builds the fixed regions, then starts the page core.
import { createBackend, errorText } from './core/backend.js';
import { buildLayout } from './core/layout.js';
import { createPage } from './core/page.js';
import { startPage } from './core/startup.js';
import { buildConsoles } from './console/builder.js';

const backend = createBackend();

window.addEventListener('error', (event) => {
  backend.log('error', `${event.message} @ ${event.filename}:${event.lineno}`);
});
window.addEventListener('unhandledrejection', (event) => {
  backend.log('error', `unhandled: ${errorText(event.reason)}`);
});

const style = document.createElement('link');
style.rel = 'stylesheet';
style.href = 'desktop.css';
document.head.appendChild(style);

buildLayout(document);
// The modules that build on the page core add their builders here, in start-up order.
const builders = [buildConsoles];
startPage(createPage({ doc: document, win: window, backend }), builders);
