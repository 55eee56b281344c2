// The panes built after the page's first frame, in the order they are built: a pane finds the ones
// before it built (the sessions find the consoles, the panes with session bar buttons find the
// header, the Shortcuts, Guide and Phone panes find the settings). The side panel (main.js) comes
// before all of them.
import { phonePane } from './panels/phone.js';
import { activityPane } from './activity/panel.js';
import { consolePane } from './console/builder.js';
import { sessionsPane } from './sessions/index.js';
import { headerPane } from './header/index.js';
import { shellsPane } from './shells/builder.js';
import { gitPane } from './git/index.js';
import { jobsPane } from './jobs/panel.js';
import { searchPane } from './search/index.js';
import { planPane } from './plan/index.js';
import { usagePane } from './usage/index.js';
import { updatesPane } from './updates/builder.js';
import { turnsPane } from './turns/index.js';
import { docsPane } from './docs/builder.js';
import { codePane } from './code/builder.js';
import { roadmapsPane } from './roadmaps/panel.js';
import { settingsPane } from './settings/index.js';
import { actionsPane } from './actions/index.js';
import { guidePane } from './guide/index.js';
import { notifyPane } from './notify/index.js';
import { phoneDoPane } from './phone_do/builder.js';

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
