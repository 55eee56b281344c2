// What each action does when no part of the window has bound it itself. Session actions act on
// the session in view and do nothing without one; an action whose part is not built says so.
import { errorText, isMissingCommand } from '../core/errors.js';
import { ACTION_IDS } from '../core/action_list.js';

const README = /^readme\.(md|markdown)$/i;

function notBuilt(page, what) {
  page.showNote(`${what} is not available in this build yet.`);
}

// `method` of the pane `id` with `args`; a note naming `what` when that pane is not built.
function viaPane(page, id, what, method, ...args) {
  const pane = page.pane(id);
  return typeof pane?.[method] === 'function' ? pane[method](...args) : notBuilt(page, what);
}

export function openOrTell(page, id, what, ...args) {
  if (page.views.view(id)?.placeholder) notBuilt(page, what);
  else page.openView(id, ...args);
}

// The repository of the session in view, else of the open commit view; null after telling why not.
export async function currentRepo(page) {
  const commitView = page.pane('git')?.commitView;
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
    const jobs = page.pane('jobs');
    await jobs?.load();
    const job = jobs?.jobs.find((entry) => entry.id === id);
    if (job) openOrTell(page, 'jobview', 'The job view', job);
  } catch (error) {
    if (isMissingCommand(error)) notBuilt(page, 'Reviews');
    else page.showNote(`Could not start the review: ${errorText(error)}`, 'err', 7000);
  }
}

async function checkUpdate(page) {
  const updates = page.pane('updates');
  if (!updates) return page.showNote('Updates are not available in this build.', 'warn', 6000);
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

// Per id, a function of (page, record of the session in view or null). `withSession` ones only
// run with a session in view.
const withSession = {
  saveTemplate: (page, record) => viaPane(page, 'sessions', 'Templates', 'saveSetupAsTemplate', record.id),
  compose: (page) => viaPane(page, 'console', 'The compose box', 'openCompose'),
  details: (page) => viaPane(page, 'console', 'The details drawer', 'toggleDetails'),
  changes: (page, record) => openOrTell(page, 'turnview', 'The turn view', record.id),
  plan(page, record) {
    const plan = page.sessions.memo(record.id).plan;
    if (plan) openOrTell(page, 'planview', 'The plan view', record.id, plan);
  },
  rules: (page, record) => viaPane(page, 'header', 'Rules, skills and MCP servers', 'openRules', record.id),
  tries(page, record) {
    if (record.group) openOrTell(page, 'tryview', 'The tries view', record.group);
  },
  rewind: (page, record) => viaPane(page, 'header', 'Rewind', 'rewindSession', record.id),
  resume(page, record) {
    if (!record.running) page.resumeSession(record);
  },
  rename: (page, record) => viaPane(page, 'sessions', 'Renaming', 'renameSession', record.id),
  pin(page, record) {
    record.pinned = !record.pinned;
    page.renderAll();
    page.saveSoon();
  },
  unread: (page, record) => page.markUnread(record.id),
  close: (page, record) => viaPane(page, 'sessions', 'Closing sessions', 'closeSession', record.id),
  delete: (page, record) => viaPane(page, 'sessions', 'Deleting sessions', 'deleteSession', record.id),
  remoteOff: (page, record) => viaPane(page, 'header', 'Remote Control', 'turnRemoteOff', record.id, true),
};

const anyTime = {
  palette: (page, palette) => palette.open(false),
  actions: (page, palette) => palette.open(true),
  search(page) {
    const code = page.pane('code');
    if (code?.isOpen()) code.findInFiles();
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
    viaPane(page, 'jobs', 'Jobs', 'openEditor');
  },
  settings: (page) => viaPane(page, 'settings', 'The settings', 'open'),
  keymap: (page) => viaPane(page, 'settings', 'The settings', 'open', 'shortcuts'),
  guide: (page) => viaPane(page, 'settings', 'The settings', 'open', 'guide'),
  theme: (page) => viaPane(page, 'settings', 'The settings', 'open', 'appearance'),
  whatsNew: (page) => viaPane(page, 'guide', 'The release notes', 'showWhatsNew'),
  checkUpdate,
  density: flipDensity,
  templatesFolder: (page) => page.call('templates_folder', {}).catch((error) => page.showNote(errorText(error), 'err')),
  diagnostics: (page) => viaPane(page, 'settings', 'Diagnostics', 'copyDiagnosticsNote'),
  logs: (page) => viaPane(page, 'settings', 'The logs folder', 'openLogs'),
  quit,
};

for (const id of ACTION_IDS) {
  if (id.startsWith('panel-')) anyTime[id] = (page) => page.rail.show(id.slice('panel-'.length));
}

// Binds every action that no part of the window has bound itself; `palette`: Search Everywhere.
export function bindDefaultActions(page, palette) {
  for (const [id, fn] of Object.entries(anyTime)) page.keys.bindDefault(id, () => fn(page, palette));
  for (const [id, fn] of Object.entries(withSession)) {
    page.keys.bindDefault(id, () => {
      const record = page.sessions.active();
      if (record) return fn(page, record);
    });
  }
}
