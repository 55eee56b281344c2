// The page of each route.
import { turnDiffView } from './view_changes.js';
import { docView, docsView } from './view_docs.js';
import { repoDiffView, repoView, reposView } from './view_git.js';
import { jobView, jobsView } from './view_jobs.js';
import { activityView, moreView, roadmapsView, searchView, usageView } from './view_more.js';
import { newSessionView } from './view_new.js';
import { sessionView } from './session/page.js';
import { sessionsView } from './sessions/page.js';

const VIEWS = {
  sessions: sessionsView,
  session: sessionView,
  'turn-diff': turnDiffView,
  new: newSessionView,
  git: reposView,
  repo: repoView,
  'repo-diff': repoDiffView,
  jobs: jobsView,
  job: jobView,
  more: moreView,
  docs: docsView,
  doc: docView,
  activity: activityView,
  roadmaps: roadmapsView,
  usage: usageView,
  search: searchView,
};

export function makeView(route, app) {
  return (VIEWS[route.page] ?? sessionsView)(route, app);
}
