// What each action does when no part of the window has bound it itself. Session actions act on
// the session in view and do nothing without one; an action whose view is not built says so.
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

// The repository of the session in view, else of the commit view open; null after telling why not.
async function currentRepo(page, { git }) {
  const { commitView } = git;
  const folder = page.sessions.active()?.cwd || (commitView.isOpen() ? commitView.currentRepo() : '');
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

async function readme(page, panes) {
  const root = await currentRepo(page, panes);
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

async function snapshot(page, panes) {
  const root = await currentRepo(page, panes);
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

async function review(page, panes) {
  const root = await currentRepo(page, panes);
  if (!root) return;
  const { jobs } = panes;
  try {
    const id = await page.call('review_start', { repo: root });
    await jobs.load();
    const job = jobs.jobs.find((entry) => entry.id === id);
    if (job) openOrTell(page, 'jobview', 'The job view', job);
  } catch (error) {
    if (isMissingCommand(error)) notBuilt(page, 'Reviews');
    else page.showNote(`Could not start the review: ${errorText(error)}`, 'err', 7000);
  }
}

async function checkUpdate(page, { updates }) {
  const text = await updates.check(true);
  if (!updates.available()) page.showNote(text, 'warn', 6000);
}

async function quit(page) {
  if (await page.confirmDialog('Quit Tallowbrook?', 'Every running session ends. They can be resumed next time.')) {
    await page.savePending?.();
    await page.call('quit_app', {});
  }
}

// The Run menu, opened with its first item focused.
function templates(page) {
  page.whenBuilt(() => {
    const menu = page.doc.getElementById('runMenu');
    if (menu.hidden) page.toggleRunMenu();
    menu.querySelector('.tb-menu-item')?.focus();
  });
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

// Per id, a function of (page, the panes the actions need with the palette, record of the session in
// view). `withSession` ones only run with a session in view.
const withSession = {
  saveTemplate: (page, { sessions }, record) => sessions.saveSetupAsTemplate(record.id),
  compose: (page, { console: terminals }) => terminals.openCompose(),
  details: (page, { console: terminals }) => terminals.toggleDetails(),
  changes: (page, panes, record) => openOrTell(page, 'turnview', 'The turn view', record.id),
  plan(page, panes, record) {
    const plan = page.sessions.memo(record.id).plan;
    if (plan) openOrTell(page, 'planview', 'The plan view', record.id, plan);
  },
  rules: (page, { header }, record) => header.openRules(record.id),
  tries(page, panes, record) {
    if (record.group) openOrTell(page, 'tryview', 'The tries view', record.group);
  },
  rewind: (page, { header }, record) => header.rewindSession(record.id),
  resume(page, panes, record) {
    if (!record.running) page.resumeSession(record);
  },
  rename: (page, { sessions }, record) => sessions.renameSession(record.id),
  pin(page, panes, record) {
    record.pinned = !record.pinned;
    page.renderAll();
    page.saveSoon();
  },
  unread: (page, panes, record) => page.markUnread(record.id),
  close: (page, { sessions }, record) => sessions.closeSession(record.id),
  delete: (page, { sessions }, record) => sessions.deleteSession(record.id),
  remoteOff: (page, { header }, record) => header.turnRemoteOff(record.id, true),
};

const anyTime = {
  palette: (page, { palette }) => palette.open(false),
  actions: (page, { palette }) => palette.open(true),
  search(page, { code }) {
    if (code.isOpen()) code.findInFiles();
    else page.rail.show('search');
  },
  new: (page) => page.newSession(),
  history: (page) => page.showHistory(),
  next(page) {
    const next = page.sessions.nextNeeding();
    if (next) page.selectSession(next.id);
  },
  templates,
  code: (page) => notBuilt(page, 'The code view'),
  async commit(page, panes) {
    const root = await currentRepo(page, panes);
    if (root) openOrTell(page, 'commitview', 'The commit view', root);
  },
  async gitlog(page, panes) {
    const root = await currentRepo(page, panes);
    if (root) openOrTell(page, 'gitview', 'The git view', { path: root });
  },
  async localHistory(page, panes) {
    const root = await currentRepo(page, panes);
    if (root) openOrTell(page, 'histview', 'Local history', root);
  },
  snapshot,
  review,
  readme,
  unreadOnly: flipUnreadOnly,
  newJob(page, { jobs }) {
    page.rail.show('jobs');
    jobs.openEditor();
  },
  settings: (page, { settings }) => settings.open(),
  keymap: (page, { settings }) => settings.open('shortcuts'),
  guide: (page, { settings }) => settings.open('guide'),
  theme: (page, { settings }) => settings.open('appearance'),
  checkUpdate,
  density: flipDensity,
  templatesFolder: (page) => page.call('templates_folder', {}).catch((error) => page.showNote(errorText(error), 'err')),
  diagnostics: (page, { settings }) => settings.copyDiagnosticsNote(),
  logs: (page, { settings }) => settings.openLogs(),
  quit,
};

for (const id of ACTION_IDS) {
  if (id.startsWith('panel-')) anyTime[id] = (page) => page.rail.show(id.slice('panel-'.length));
}

// Binds every action that no part of the window has bound itself; `panes`: the panes the actions
// need, with Search Everywhere as `palette`.
export function bindDefaultActions(page, panes) {
  for (const [id, fn] of Object.entries(anyTime)) page.keys.bindDefault(id, () => fn(page, panes));
  for (const [id, fn] of Object.entries(withSession)) {
    page.keys.bindDefault(id, () => {
      const record = page.sessions.active();
      if (record) return fn(page, panes, record);
    });
  }
}
