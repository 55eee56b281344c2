// The panes built after the page's first frame, in the order they are built: a pane finds the ones
// before it built (the sessions find the consoles, the panes with session bar buttons find the
// header, the Shortcuts, Guide and Phone panes find the settings). The side panel (main.js) comes
// before all of them.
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
  activityPane,
  consolePane,
  sessionsPane,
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
