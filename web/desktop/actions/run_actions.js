// What each action does when no part of the window has bound it itself. Session actions act on
// the session in view and do nothing without one; an action whose part is not built says so.
import { errorText, isMissingCommand } from '../core/errors.js';
import { ACTION_IDS } from '../core/action_list.js';

const README = /^readme\.(md|markdown)$/i;

function notBuilt(page, what) {
  page.showNote(`${what} is not available in this build yet.`);
}

export function openOrTell(page, id, what, ...args) {
  if (page.views.view(id)?.placeholder) notBuilt(page, what);
  else page.openView(id, ...args);
}

// The repository of the session in view, else of the open commit view; null after telling why not.
export async function currentRepo(page) {
  const commitView = page.git?.commitView;
  const folder = page.sessions.active()?.cwd || (commitView?.isOpen() ? commitView.currentRepo() : '');
  if (!folder) {
    page.showNote('Open a session first, or pick a repository in the Git panel.');
    return null;
  }
  let root;
  try {
    root = await page.call('repo_root_of', { cwd: folder });
  } catch (error) {
    if (!isMissingCommand(error)) {
      page.showNote(errorText(error), 'err');
      return null;
    }
    root = folder; // git finds the repository from any folder inside it
  }
  if (!root) page.showNote(`${folder} is not inside a git repository.`);
  return root || null;
}

async function readme(page) {
  const root = await currentRepo(page);
  if (!root) return;
  const id = page.sessions.active()?.id ?? '';
  let roots = [];
  try {
    roots = await page.call('docs_list', { sessions: [{ id, cwd: root }], added: [] });
  } catch (error) {
    page.log('warn', `readme: ${errorText(error)}`);
  }
  const first = Array.isArray(roots) ? roots[0] : null;
  const file = (first?.files ?? []).find((entry) => README.test(String(entry?.path ?? '')));
  if (file) openOrTell(page, 'docview', 'The document view', first.root, file.path);
  else page.showNote("This repository has no README.md.");
}

async function snapshot(page) {
  const root = await currentRepo(page);
  if (!root) return;
  const label = await page.askText('Save a snapshot', 'Name it, so you know later what state this was:', '');
  if (label === null) return;
  try {
    const saved = await page.call('history_snapshot', { folder: root, label: label || 'Snapshot' });
    const text = saved ? `Saved the snapshot "${saved.label}". Find it under Local history.` : 'Nothing to save.';
    page.showNote(text, 'warn', 5000);
  } catch (error) {
    page.showNote(`Could not save a snapshot: ${errorText(error)}`, 'err');
  }
}

async function review(page) {
  const root = await currentRepo(page);
  if (!root) return;
  try {
    const id = await page.call('review_start', { repo: root });
    await page.jobs?.load();
    const job = page.jobs?.jobs.find((entry) => entry.id === id);
    if (job) openOrTell(page, 'jobview', 'The job view', job);
  } catch (error) {
    if (isMissingCommand(error)) notBuilt(page, 'Reviews');
    else page.showNote(`Could not start the review: ${errorText(error)}`, 'err', 7000);
  }
}

async function checkUpdate(page) {
  const text = await page.updater.check(true);
  if (!page.updater.available()) page.showNote(text, 'warn', 6000);
}

async function quit(page) {
  if (await page.confirmDialog('Quit Tallowbrook?', 'Every running session ends. They can be resumed next time.')) {
    await page.call('quit_app', {});
  }
}

// The Run menu, opened with its first item focused.
function templates(page) {
  const menu = page.doc.getElementById('runMenu');
  if (menu.hidden) page.doc.getElementById('btnRun').click();
  menu.querySelector('.tb-menu-item')?.focus();
}

function flipDensity(page) {
  const settings = page.state.settings;
  settings.density = settings.density === 'compact' ? 'comfortable' : 'compact';
  page.applyTheme();
  page.renderAll();
  page.saveSoon();
}

function flipUnreadOnly(page) {
  page.state.ui.unreadOnly = !page.state.ui.unreadOnly;
  page.rail.show('active');
  page.renderAll();
  page.saveSoon();
}

// Per id, a function of (page, record of the session in view or null). `withSession` ones only
// run with a session in view.
const withSession = {
  saveTemplate: (page, record) => (page.saveSetupAsTemplate ? page.saveSetupAsTemplate(record.id) : notBuilt(page, 'Templates')),
  compose: (page) => (page.openCompose ? page.openCompose() : notBuilt(page, 'The compose box')),
  details: (page) => (page.toggleDetails ? page.toggleDetails() : notBuilt(page, 'The details drawer')),
  changes: (page, record) => openOrTell(page, 'turnview', 'The turn view', record.id),
  plan(page, record) {
    const plan = page.sessions.memo(record.id).plan;
    if (plan) openOrTell(page, 'planview', 'The plan view', record.id, plan);
  },
  rules: (page, record) => (page.openRules ? page.openRules(record.id) : notBuilt(page, 'Rules, skills and MCP servers')),
  tries(page, record) {
    if (record.group) openOrTell(page, 'tryview', 'The tries view', record.group);
  },
  rewind: (page, record) => (page.rewindSession ? page.rewindSession(record.id) : notBuilt(page, 'Rewind')),
  resume(page, record) {
    if (!record.running) page.providers.resumeSession(record);
  },
  rename: (page, record) => (page.renameSession ? page.renameSession(record.id) : notBuilt(page, 'Renaming')),
  pin(page, record) {
    record.pinned = !record.pinned;
    page.renderAll();
    page.saveSoon();
  },
  unread: (page, record) => page.markUnread(record.id),
  close: (page, record) => (page.closeSession ? page.closeSession(record.id) : notBuilt(page, 'Closing sessions')),
  delete: (page, record) => (page.deleteSession ? page.deleteSession(record.id) : notBuilt(page, 'Deleting sessions')),
  remoteOff: (page, record) => (page.turnRemoteOff ? page.turnRemoteOff(record.id, true) : notBuilt(page, 'Remote Control')),
};

const anyTime = {
  palette: (page) => page.palette.open(false),
  actions: (page) => page.palette.open(true),
  search(page) {
    if (page.code?.isOpen()) page.code.findInFiles();
    else page.rail.show('search');
  },
  new: (page) => page.providers.newSession(),
  history: (page) => page.providers.showHistory(),
  next(page) {
    const next = page.sessions.nextNeeding();
    if (next) page.selectSession(next.id);
  },
  templates,
  code: (page) => notBuilt(page, 'The code view'),
  async commit(page) {
    const root = await currentRepo(page);
    if (root) openOrTell(page, 'commitview', 'The commit view', root);
  },
  async gitlog(page) {
    const root = await currentRepo(page);
    if (root) openOrTell(page, 'gitview', 'The git view', { path: root });
  },
  async localHistory(page) {
    const root = await currentRepo(page);
    if (root) openOrTell(page, 'histview', 'Local history', root);
  },
  snapshot,
  review,
  readme,
  unreadOnly: flipUnreadOnly,
  newJob(page) {
    page.rail.show('jobs');
    if (page.jobs) page.jobs.openEditor();
    else notBuilt(page, 'Jobs');
  },
  settings: (page) => page.openSettings(),
  keymap: (page) => page.openSettings('shortcuts'),
  guide: (page) => page.openSettings('guide'),
  theme: (page) => page.openSettings('appearance'),
  whatsNew: (page) => page.showWhatsNew(),
  checkUpdate,
  density: flipDensity,
  templatesFolder: (page) => page.call('templates_folder', {}).catch((error) => page.showNote(errorText(error), 'err')),
  diagnostics: (page) => page.copyDiagnosticsNote(),
  logs: (page) => page.openLogs(),
  quit,
};

for (const id of ACTION_IDS) {
  if (id.startsWith('panel-')) anyTime[id] = (page) => page.rail.show(id.slice('panel-'.length));
}

// Binds every action that no part of the window has bound itself.
export function bindDefaultActions(page) {
  for (const [id, fn] of Object.entries(anyTime)) page.keys.bindDefault(id, () => fn(page));
  for (const [id, fn] of Object.entries(withSession)) {
    page.keys.bindDefault(id, () => {
      const record = page.sessions.active();
      if (record) return fn(page, record);
    });
  }
}
