// The page core's public surface, for the panes that build on it.
//
// A pane declares itself in its folder's pane.js and registers with `page.registerPane({id, needs,
// provides, setup, build, hooks})` in main.js (see core/registry.js): `setup(page)` runs at once,
// before start-up (the console host); `build(page, panes)` runs at start-up after the panes it
// `needs`, which it gets in `panes` by id, each showing only the members it `provides`, and answers
// the pane's interface; `hooks` answer the core's extension points, which the core and the panes
// call with `page.tell(name, ...args)` (every pane that answers) and `page.ask(name, ...args)` (the
// first answer): resumeSession, newSession, showHistory, reloadPast, afterHookEvent, addActivity,
// remoteCheck, remoteSweep, sameFileCheck, guardStart, guardCount, docsRefresh, docReload,
// gitRefresh, gitNewestFirst, drawerOpen, closeShellDockFor, switchCompose,
// rowBelow, usageRow, usageRefresh, usageTick, startUpdater, showReleaseNotes.
// In its build a pane registers full views (`page.views.register(id, view)`), listens
// (`page.on(name, fn)`, names: render, select, hook-event, exit, digest, plan, turns, past, look,
// rail, started, budget, and `event:<back-end event>`), binds keys (`page.keys.bind(id, fn)`) and
// wires its elements. A side-panel pane with title-line buttons registers their controller with
// `page.titleLine.register(key, {actions(), onAction(key), opened()})` (see core/title_line.js).
// The page itself keeps the sessions, the layout (`page.rail`, built by panels/; `page.views`) and
// the bridge (`page.call`, `page.log`), with the helpers every pane uses: saveSoon, saveNow,
// renderAll, renderSoon, showBanner, showNote, confirmDialog, askText, rootOf, sessionName,
// selectSession, newSession, showHistory, resumeSession, reloadPast, openView, closeView,
// markUnread, runAction.
export { createPage } from './page.js';
export { startPage } from './startup.js';
export { createBackend, errorText, isMissingCommand } from './backend.js';
export { VIEW_IDS } from './views.js';
export { pathKey, isAtOrInside, rootOf, shortName } from './paths.js';
export { readLocalJson, writeLocalJson, LOCAL_KEYS } from './local.js';
export { consoleLook, consoleFontList } from './theme.js';
export { PAGE_STATE_VERSION, defaultSettings, defaultLayout } from './state.js';
export { SessionModel } from './session_model.js';
export { newRecord, ownName, sessionName, isActiveListed, compareSessions, sortSessions, nextNeeding, backgroundItems } from './records.js';
export { statusStep, statusLabel, permModeLabel, permissionText, firstLine, cutText, STATUS_LABELS, PERM_MODE_LABELS } from './status.js';
export { id8 } from './hook_events.js';
