// The updater as a pane of the window: the start of its checks, and what it provides the settings
// dialog and the actions: check(interactive) and available().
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
  return { check: created.check, available: created.available, start: created.start };
}

export const updatesPane = {
  id: 'updates',
  provides: ['check', 'available'],
  build: buildUpdater,
  hooks: { startUpdater: (updates) => updates.start() },
};
