// The git workbench as a pane of the window: the Git pane, the commit view, the git view and the
// commit-message dialog. It provides the commit view (`commitView`).
import { errorText } from '../core/errors.js';
import { createCommitView } from './commit/pane.js';
import { createGitView } from './log/pane.js';
import { createGitPane } from './panel/pane.js';
import { createRewordDialog } from './reword_dialog.js';
import './git.css';
import './git_view.css';

// A full view another part of the window builds; until it is there, a note says so.
function openOrTell(page, id, what, ...args) {
  if (page.views.view(id)?.placeholder) page.showNote(`${what} is not available in this build yet.`);
  else page.openView(id, ...args);
}

function buildGit(page, { header }) {
  const invoke = (name, args = {}) => page.call(name, args);
  const addActivity = (kind, text, cwd) => page.tell('addActivity', kind, text, cwd);
  const paneVisible = () => !page.rail.state.collapsed && page.rail.state.panel === 'git';
  const openGitView = (path, hash = null) => page.openView('gitview', { path, hash });
  const sessionName = (id) => (page.sessions.get(id) ? page.sessionName(id) : '');
  const startReview = async (repo) => {
    try {
      const id = await invoke('review_start', { repo });
      openOrTell(page, 'jobview', 'The job view', id);
    } catch (error) {
      page.showNote(`Could not start the review: ${errorText(error)}`, 'err', 7000);
    }
  };

  let pane = null;
  const commitView = createCommitView({
    doc: page.doc,
    invoke,
    local: page.local,
    close: () => page.closeView('commitview'),
    workChanged: (repo) => pane.refreshRepo(repo),
    sessionName,
    selectSession: (id) => page.selectSession(id),
    openGitView: (repo) => openGitView(repo),
    openHistory: (repo) => openOrTell(page, 'histview', 'Local history', repo),
    addActivity,
    askText: page.askText,
    confirmDialog: page.confirmDialog,
    onHidden: () => {
      if (paneVisible()) pane.load(true);
    },
  });
  page.views.register('commitview', commitView);
  header.bar.menuItem('commit', { shown: () => true, run: () => page.keys.run('commit') });

  const reword = createRewordDialog({ invoke, addActivity });

  pane = createGitPane({
    doc: page.doc,
    invoke,
    roots: () => page.state.roots,
    sessions: () => page.sessions.list(),
    rootOf: (path) => page.rootOf(path),
    selectSession: (id) => page.selectSession(id),
    newSession: (path) => page.newSession(path),
    openGitView,
    openCode: (root) => openOrTell(page, 'codeview', 'The code view', { root }),
    openCommitView: (repo, file) => page.openView('commitview', repo, file),
    startReview,
    confirmDialog: page.confirmDialog,
    addActivity,
    workChanged: (repo) => {
      if (commitView.isOpen() && commitView.currentRepo() === repo) commitView.refresh();
    },
    isVisible: paneVisible,
    log: page.log,
    newestFirst: page.state.ui.gitNewestFirst,
    onSortChange: () => page.saveSoon(),
    openReword: (commit) => reword.open(commit),
  });

  const gitView = createGitView({
    doc: page.doc,
    invoke,
    local: page.local,
    close: () => page.closeView('gitview'),
    log: page.log,
    sessionName,
    openSession: (id) => {
      if (page.sessions.get(id)) page.selectSession(id);
      else page.log('info', `git view: session ${String(id).slice(0, 8)} is not in the session list`);
    },
    openTurn: (session, turn) => openOrTell(page, 'turnview', 'The turn view', session, turn),
    workChanged: (repo) => pane.refreshRepo(repo),
    confirmDialog: page.confirmDialog,
    openCommitView: (repo) => page.openView('commitview', repo),
    startReview,
    newSession: (path) => page.newSession(path),
    addActivity,
    openReword: (commit) => reword.open(commit),
  });
  page.views.register('gitview', gitView);

  page.titleLine.register('git', { actions: pane.actions, onAction: pane.onAction, opened: () => pane.load(false) });
  page.on('render', () => pane.render());
  return { pane, commitView, gitView };
}

export const gitPane = {
  id: 'git',
  needs: ['header'],
  provides: ['commitView'],
  build: buildGit,
  hooks: {
    gitRefresh: (git) => git.pane.refreshSoon(),
    gitNewestFirst: (git) => git.pane.newestFirst(),
  },
};
