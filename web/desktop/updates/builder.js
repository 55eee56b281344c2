// Plugs the updater into the page core: the start of its checks, and `page.updater` for the
// settings dialog and the palette (check, available, open, install).
import { openUrl, relaunch, updater } from '../../shared/bridge.js';
import { createUpdater } from './updater.js';

function sessionCounts(records) {
  const running = records.filter((record) => record.running);
  return { running: running.length, working: running.filter((record) => record.status === 'working').length };
}

export function buildUpdater(page) {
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
  page.updater = { check: created.check, available: created.available, open: created.open, install: created.install };
  page.providers.startUpdater = created.start;
}
