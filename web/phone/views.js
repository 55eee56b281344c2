// The page of each route.
import { turnDiffView } from './view_changes.js';
import { newSessionView } from './view_new.js';
import { sessionView } from './view_session.js';
import { sessionsView } from './view_sessions.js';

const VIEWS = {
  sessions: sessionsView,
  session: sessionView,
  'turn-diff': turnDiffView,
  new: newSessionView,
};

export function registerViews(more) {
  Object.assign(VIEWS, more);
}

export function makeView(route, app) {
  return (VIEWS[route.page] ?? sessionsView)(route, app);
}
