// The starting of sessions as a pane of the window: the starter, the New session, History and Rename
// dialogs, the Run menu, and the hooks and operations that start, resume, close and delete sessions
// (built on the consoles, whose parts it uses). It provides those operations, and hands the side
// panel's rows theirs.
import { openDialog } from '../../shared/bridge.js';
import { isActiveListed, newRecord, shortName } from '../core/index.js';
import { createHistoryDialog } from './history_dialog.js';
import { createNewDialog } from './new_dialog.js';
import { createRenameDialog } from './rename_dialog.js';
import { createRunMenu } from './run_menu.js';
import { createStarter } from './start.js';

function buildSessions(page, { console: terminals, panels }) {
  const { win } = page;
  const { consoles, compose, drawer } = terminals;
  const invoke = (name, args = {}) => page.call(name, args);

  // After a start by the user, a session that belongs in the Active pane is shown there.
  function moveToActive(record) {
    const rail = page.rail?.state;
    if (rail && isActiveListed(record) && rail.panel === 'all' && !rail.collapsed) page.rail.show('active');
  }

  // What the starter and the dialogs both use of the page.
  const shared = {
    invoke,
    model: page.sessions,
    consoles,
    roots: () => page.state.roots,
    rootOf: (path) => page.rootOf(path),
    sessionName: (record) => page.sessionName(record),
    saveSoon: () => page.saveSoon(),
    renderAll: () => page.renderAll(),
    showNote: page.showNote,
    askText: page.askText,
  };
  let history = null;
  const starter = createStarter({
    ...shared,
    newRecord: (id, fields) => newRecord(id, fields),
    compose,
    drawer,
    addRoot(path) {
      page.state.roots.push(path);
      page.saveSoon();
    },
    selectSession: (id, options) => page.selectSession(id, options),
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
    confirmDialog: page.confirmDialog,
    log: page.log,
    activity: (kind, text, record) => page.tell('addActivity', kind, text, record.cwd, record.id),
    uuid: () => win.crypto.randomUUID(),
    closeHistory: () => history?.close(),
  });

  const dialogCtx = {
    ...shared,
    starter,
    shortName,
    settings: () => page.state.settings,
    openDialog: (options) => openDialog(options),
  };
  const newDialog = createNewDialog(dialogCtx);
  history = createHistoryDialog(dialogCtx);
  const rename = createRenameDialog(dialogCtx);
  const runMenu = createRunMenu(dialogCtx);

  starter.loadTemplates();
  panels.handleRows({ openPastSession: starter.openPastSession, deleteSession: starter.deleteSession });
  return {
    resumeSession(record) {
      starter.startSession(record, 'resume');
      moveToActive(record);
    },
    newSession: (options) => newDialog.open(typeof options === 'string' ? { folder: options } : options),
    showHistory: () => history.open(),
    reloadPast: () => starter.schedulePastReload(),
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
    toggleRunMenu: () => runMenu.toggle(),
  };
}

export const sessionsPane = {
  id: 'sessions',
  needs: ['console', 'panels'],
  provides: [
    'startSession',
    'startNewSessions',
    'checkFolder',
    'closeSession',
    'deleteSession',
    'openPastSession',
    'openSessionById',
    'continueJobRun',
    'notePast',
    'runTemplate',
    'saveSetupAsTemplate',
    'renameSession',
  ],
  build: buildSessions,
  hooks: {
    resumeSession: (sessions, record) => sessions.resumeSession(record),
    newSession: (sessions, options) => sessions.newSession(options),
    showHistory: (sessions) => sessions.showHistory(),
    toggleRunMenu: (sessions) => sessions.toggleRunMenu(),
    reloadPast: (sessions) => sessions.reloadPast(),
  },
};
