// The page core's public surface, for the panels and views that build on it.
//
// A module plugs in through main.js in one of two places:
// - a setup `(page) => void`, run right after the page is made and before start-up:
//   install a console host (`page.setConsoles`) or providers (`page.providers.<name> = fn`);
// - a builder `(page) => void`, run at start-up where panels and views are built: register a
//   full view (`page.views.register(id, view)`), listen (`page.on(name, fn)`, names: render,
//   select, hook-event, exit, digest, plan, turns, past, look, rail, started, and
//   `event:<back-end event>`), wire its elements.
// Helpers on the page: saveSoon, saveNow, renderAll, showBanner, showNote, confirmDialog,
// askText, rootOf, sessionName, selectSession, openView, closeView, markUnread, log, call.
// A pane with title-line buttons registers its controller: `page.panes.register(key,
// {actions(), onAction(key), opened()})` (see core/panes.js).
// The rail (`page.rail`) is built by panels/, the first builder; it reports to `page.railChanged`.
// Set by the modules that own them: `page.updater` {check(interactive), available(), open(), install()}.
// Set by actions/ and settings/: `page.runAction(id)`, `page.palette` {open(actionsOnly), close(), refresh()}, `page.openSettings(pane)`.
export { createPage } from './page.js';
export { startPage } from './startup.js';
export { createBackend, errorText, isMissingCommand } from './backend.js';
export { VIEW_IDS } from './views.js';
export { pathKey, isAtOrInside, rootOf, shortName } from './paths.js';
export { readLocalJson, writeLocalJson, LOCAL_KEYS } from './local.js';
export { consoleLook, consoleFontList } from './theme.js';
export { PAGE_STATE_VERSION, defaultSettings, defaultLayout } from './state.js';
export { SessionModel } from './session_model.js';
export { newRecord, sessionName, isActiveListed, compareSessions, sortSessions, nextNeeding, backgroundItems } from './records.js';
export { statusStep, statusLabel, permModeLabel, permissionText, firstLine, cutText, STATUS_LABELS, PERM_MODE_LABELS } from './status.js';
export { id8 } from './hook_events.js';
