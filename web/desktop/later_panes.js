// The panes built after the page's first frame. Each is built after the panes it names in its
// `needs` (the registry orders them and refuses what cannot be met); they are listed in an order that
// already holds, so the list reads as the build. The side panel (main.js) comes before all of them.
import { phonePane } from './phone/pane.js';
import { activityPane } from './activity/pane.js';
import { consolePane } from './console/pane.js';
import { sessionsPane } from './sessions/pane.js';
import { headerPane } from './header/pane.js';
import { shellsPane } from './shells/pane.js';
import { gitPane } from './git/pane.js';
import { jobsPane } from './jobs/pane.js';
import { searchPane } from './search/pane.js';
import { planPane } from './plan/pane.js';
import { usagePane } from './usage/pane.js';
import { updatesPane } from './updates/pane.js';
import { turnsPane } from './turns/pane.js';
import { docsPane } from './docs/pane.js';
import { codePane } from './code/pane.js';
import { roadmapsPane } from './roadmaps/pane.js';
import { settingsPane } from './settings/pane.js';
import { actionsPane } from './actions/pane.js';
import { guidePane } from './guide/pane.js';
import { notifyPane } from './notify/pane.js';
import { phoneDoPane } from './phone_do/pane.js';

export const LATER_PANES = [
  consolePane,
  sessionsPane,
  activityPane,
  headerPane,
  shellsPane,
  gitPane,
  jobsPane,
  searchPane,
  planPane,
  usagePane,
  updatesPane,
  turnsPane,
  docsPane,
  codePane,
  roadmapsPane,
  settingsPane,
  actionsPane,
  guidePane,
  phonePane,
  notifyPane,
  phoneDoPane,
];
