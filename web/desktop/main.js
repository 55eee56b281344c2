// The main window's page: builds the fixed regions, then starts the page core.
import { createBackend, createPage, errorText, startPage } from './core/index.js';
import { buildLayout } from './core/layout.js';
import { buildPanels } from './panels/index.js';
import { buildConsoles, setupConsoles } from './console/builder.js';
import { buildSessions } from './sessions/index.js';
import { buildShells } from './shells/builder.js';
import { buildHeader, setupHeader } from './header/index.js';
import { buildGit } from './git/index.js';
import { buildJobs } from './jobs/panel.js';
import { buildUpdater } from './updates/builder.js';
import { buildTurns } from './turns/index.js';
import { buildDocs } from './docs/builder.js';
import { buildCode } from './code/builder.js';
import { buildSearch } from './search/index.js';
import { buildPlan } from './plan/index.js';
import { buildActivity } from './activity/panel.js';
import { buildRoadmaps } from './roadmaps/panel.js';
import { buildUsage } from './usage/index.js';
import { buildActions } from './actions/index.js';
import { buildSettings } from './settings/index.js';
import { buildGuide } from './guide/index.js';
import { buildPhone } from './panels/phone.js';
import { buildNotify } from './notify/index.js';
import { buildPhoneDo } from './phone_do/builder.js';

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

// Modules that build on the page core add themselves here (see core/index.js).
const setups = [setupConsoles, setupHeader];
const builders = [
  buildPanels,
  buildActivity,
  buildConsoles,
  buildSessions,
  buildHeader,
  buildShells,
  buildGit,
  buildJobs,
  buildSearch,
  buildPlan,
  buildUsage,
  buildUpdater,
  buildTurns,
  buildDocs,
  buildCode,
  buildRoadmaps,
  buildSettings,
  buildActions,
  buildGuide,
  buildPhone,
  buildNotify,
  buildPhoneDo,
];

const page = createPage({ doc: document, win: window, backend });
for (const setup of setups) setup(page);
startPage(page, builders);
