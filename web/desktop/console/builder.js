// Plugs the consoles, the compose box, the quote button, the details drawer and the starting of
// sessions into the page core: its console host, its providers and its events.
import { appWindow, openDialog, openUrl } from '../../shared/bridge.js';
import { consoleLook, shortName, newRecord, isActiveListed } from '../core/index.js';
import { createConsoles } from './consoles.js';
import { createCompose } from './compose.js';
import { createQuotePill } from './quote_pill.js';
import { createDrawer } from './drawer.js';
import { createStarter } from '../sessions/start.js';
import { createNewDialog } from '../sessions/new_dialog.js';
import { createHistoryDialog } from '../sessions/history_dialog.js';
import { createRenameDialog } from '../sessions/rename_dialog.js';
import { createRunMenu } from '../sessions/run_menu.js';

function systemDark(win) {
  return win.matchMedia ? win.matchMedia('(prefers-color-scheme: dark)').matches : true;
}

// The bundle's style sheet holds xterm's and this area's styles.
function linkStyles(doc, href) {
  if (doc.querySelector(`link[href="${href}"]`)) return;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  doc.head.appendChild(link);
}

// Run before start-up, so that the consoles that still run get their notices in the terminal.
export function setupConsoles(page) {
  const { doc, win } = page;
  linkStyles(doc, 'main.css');
  const invoke = (name, args = {}) => page.call(name, args);
  let look = consoleLook(page.state.settings, systemDark(win));
  const selection = { listener: null };

  const consoles = createConsoles({
    invoke,
    openUrl: (url) => openUrl(url),
    model: page.sessions,
    settings: () => page.state.settings,
    look: () => look,
    activeId: () => page.sessions.activeId,
    showNote: page.showNote,
    log: page.log,
    renderAll: () => page.renderAll(),
    saveSoon: () => page.saveSoon(),
    onSelection: (id, text, anchor) => selection.listener?.(id, text, anchor),
  });

  page.setConsoles({
    ensure: (id) => consoles.ensure(id),
    has: (id) => consoles.view(id) !== null,
    show: (id) => consoles.showOnly(id),
    hide: (id) => consoles.view(id)?.hide(),
    notice: (id, text) => consoles.notice(id, text),
    repaintWhenShown: (id) => consoles.ensure(id).repaintWhenShown(),
    focus: (id) => consoles.view(id)?.focus(),
    drop: (id) => consoles.dispose(id),
    applyLook(next) {
      look = next;
      consoles.applyLook(next);
    },
    refit: (id) => consoles.view(id)?.refit(),
    output: (id, data) => consoles.output({ id, data }),
    pin: (id, size) => consoles.pin(id, size),
  });
  consoles.watchDrops((handler) => appWindow.onDragDropEvent(handler));
  page.terminals = { consoles, selection };
}

// Run where the page builds its parts: the compose box, the quote button, the drawer, the dialogs.
export function buildConsoles(page) {
  const { doc, win } = page;
  const { consoles, selection } = page.terminals;
  const invoke = (name, args = {}) => page.call(name, args);
  const activeId = () => page.sessions.activeId;
  const refit = () => consoles.refitActive();

  const compose = createCompose({ invoke, consoles, activeId, refit });
  const pill = createQuotePill({ compose, consoles, closePlan: () => page.closeView('planview') });
  selection.listener = (id, text, anchor) =>
    pill.update({ source: 'console', id, text, anchor, area: doc.getElementById('terms') });
  const drawer = createDrawer({
    invoke,
    model: page.sessions,
    ui: () => page.state.ui,
    activeId,
    saveSoon: () => page.saveSoon(),
    refit,
    refreshDigest: (id, delay) => page.refreshDigest(id, delay),
    showNote: page.showNote,
    settings: () => page.state.settings,
    openCode: (root, path) => page.openView('codeview', { root, path }),
    log: page.log,
  });

  // After a start by the user, a session that belongs in the Active pane is shown there.
  function moveToActive(record) {
    const rail = page.rail?.state;
    if (rail && isActiveListed(record) && rail.panel === 'all' && !rail.collapsed) page.rail.show('active');
  }

  let history = null;
  const starter = createStarter({
    invoke,
    model: page.sessions,
    newRecord: (id, fields) => newRecord(id, fields),
    consoles,
    compose,
    drawer,
    roots: () => page.state.roots,
    addRoot(path) {
      page.state.roots.push(path);
      page.saveSoon();
    },
    rootOf: (path) => page.rootOf(path),
    sessionName: (record) => page.sessionName(record),
    selectSession: (id) => page.selectSession(id),
    moveToActive,
    jobRunIds: () => new Set(page.jobSessionIds),
    forgetJobRun(id) {
      page.jobSessionIds = page.jobSessionIds.filter((other) => other !== id);
    },
    getPast: () => page.past,
    setPast(rows) {
      page.past = rows;
      page.emit('past');
    },
    getTemplates: () => page.templates,
    setTemplates(list) {
      page.templates = list;
    },
    saveSoon: () => page.saveSoon(),
    renderAll: () => page.renderAll(),
    showNote: page.showNote,
    confirmDialog: page.confirmDialog,
    askText: page.askText,
    log: page.log,
    activity: (kind, text, record) => page.providers.addActivity(kind, text, record.cwd, record.id),
    uuid: () => win.crypto.randomUUID(),
    closeHistory: () => history?.close(),
  });

  const dialogCtx = {
    invoke,
    starter,
    model: page.sessions,
    consoles,
    roots: () => page.state.roots,
    rootOf: (path) => page.rootOf(path),
    shortName,
    settings: () => page.state.settings,
    saveSoon: () => page.saveSoon(),
    renderAll: () => page.renderAll(),
    showNote: page.showNote,
    askText: page.askText,
    openDialog: (options) => openDialog(options),
    sessionName: (record) => page.sessionName(record),
    home: () => (typeof page.app?.home === 'string' ? page.app.home : ''),
  };
  const newDialog = createNewDialog(dialogCtx);
  history = createHistoryDialog(dialogCtx);
  const rename = createRenameDialog(dialogCtx);
  createRunMenu(dialogCtx);

  Object.assign(page.providers, {
    resumeSession(record) {
      starter.startSession(record, 'resume');
      moveToActive(record);
    },
    newSession: (options) => newDialog.open(typeof options === 'string' ? { folder: options } : options),
    showHistory: () => history.open(),
    reloadPast: () => starter.schedulePastReload(),
    drawerOpen: () => drawer.isOpen(),
    switchCompose: (id) => compose.switchTo(id),
  });
  Object.assign(page, {
    startSession: starter.startSession,
    startNewSessions: starter.startNewSessions,
    checkFolder: starter.checkFolder,
    closeSession: starter.closeSession,
    deleteSession: starter.deleteSession,
    openPastSession: starter.openPastSession,
    openSessionById: starter.openSessionById,
    continueJobRun: starter.continueJobRun,
    notePast: starter.notePast,
    runTemplate: starter.runTemplate,
    saveSetupAsTemplate: starter.saveSetupAsTemplate,
    renameSession: (id) => rename.open(id),
    openCompose: () => compose.open(),
    toggleDetails: () => drawer.toggle(),
    quoteSelection: (selection) => pill.update(selection),
  });

  page.on('render', () => {
    drawer.render();
    const open = page.views.openView();
    if (open && open !== 'planview') pill.hide();
  });
  page.on('select', () => pill.hide());
  page.on('event:phone-fit', (payload) => {
    const size = payload?.cols == null || payload?.rows == null ? null : { cols: payload.cols, rows: payload.rows };
    consoles.pin(payload?.id, size);
  });
  doc.getElementById('btnDetails')?.addEventListener('click', () => drawer.toggle());

  page.keys.bind('compose', () => compose.open());
  page.keys.bind('details', () => drawer.toggle());

  starter.loadTemplates();
  return { consoles, compose, drawer, starter, newDialog, history, rename };
}
