// The updater as a pane of the window: the start of its checks, and its interface for the settings
// dialog and the palette: check(interactive), available(), open(), install().
import { openUrl, relaunch, updater } from '../../shared/bridge.js';
import { createUpdater } from './updater.js';

function sessionCounts(records) {
  const running = records.filter((record) => record.running);
  return { running: running.length, working: running.filter((record) => record.status === 'working').length };
}

function buildUpdater(page) {
  const created = createUpdater({
    doc: page.doc,
    timers: page.win,
    app: () => page.app,
    version: () => page.app?.version ?? '',
    managed: () => Boolean(page.app?.autostart_managed),
    counts: () => sessionCounts(page.sessions.list()),
    saveNow: () => page.saveNow(),
    log: page.log,
    updater,
    relaunch: () => relaunch(),
    openUrl: (url) => openUrl(url),
  });
  return { check: created.check, available: created.available, open: created.open, install: created.install, start: created.start };
}

export const updatesPane = { id: 'updates', build: buildUpdater, hooks: { startUpdater: (updates) => updates.start() } };
