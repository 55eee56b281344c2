// The Docs pane and the document view as a pane of the window: the view table, the hooks of
// edited files, the rail's open pane and the title line's actions. It provides the Markdown files
// listed (`files()`), `search(text, limit)` and `load(force)`.
import { openDialog, openUrl } from '../../shared/bridge.js';
import { editorArgs } from '../core/editor.js';
import { createDocView } from './doc_view.js';
import { createDocsPanel } from './docs_panel.js';
import { MARKDOWN_EXTENSIONS } from './model.js';
import './docs.css';

async function pick(kind) {
  const answer =
    kind === 'folder'
      ? await openDialog({ directory: true, title: 'A folder whose Markdown files to list' })
      : await openDialog({
          multiple: true,
          title: 'Markdown files to add to the list',
          filters: [{ name: 'Markdown', extensions: [...MARKDOWN_EXTENSIONS] }],
        });
  if (!answer) return [];
  return Array.isArray(answer) ? answer : [answer];
}

function buildDocs(page) {
  const { doc, win } = page;
  const paneShown = () => Boolean(page.rail && !page.rail.state.collapsed && page.rail.state.panel === 'docs');
  let panel = null;

  const view = createDocView({
    doc,
    win,
    timers: win,
    call: page.call,
    log: page.log,
    close: () => page.closeView('docview'),
    changed: () => panel?.render(),
    openUrl: (url) => openUrl(url).catch((error) => page.showNote(`Could not open the link: ${error}`, 'err')),
    openInEditor: (file) =>
      page.call('open_in_editor', editorArgs(page.state.settings, file)).catch((error) => page.showNote(`Could not open the file: ${error}`, 'err', 7000)),
    rootName: (root) => panel?.repoName(root) ?? root,
  });

  panel = createDocsPanel({
    doc,
    call: page.call,
    log: page.log,
    local: page.local,
    timers: win,
    now: () => Date.now(),
    sessions: () => page.sessions.list().map((record) => ({ id: record.id, cwd: record.cwd, name: page.sessionName(record) })),
    selectedId: () => page.sessions.activeId,
    currentDoc: () => view.current,
    openDoc: (root, path, find) => page.openView('docview', root, path, null, find),
    visible: paneShown,
    added: () => (Array.isArray(page.state.ui.docsAdded) ? page.state.ui.docsAdded : []),
    setAdded: (list) => {
      page.state.ui.docsAdded = list;
      page.saveSoon();
    },
    pick,
  });

  page.views.register('docview', view);

  // The page core draws the Docs actions in the title line while the pane is open.
  page.titleLine.register('docs', {
    actions: () => panel.actions(),
    onAction: (key) => panel.onAction(key),
    opened: () => panel.load(false),
  });
  page.on('select', () => {
    if (paneShown()) panel.render();
  });
  return {
    files: () => panel.files(),
    search: (text, limit) => panel.search(text, limit),
    load: (force) => panel.load(force),
    refreshSoon: () => panel.refreshSoon(),
    reloadDoc: () => view.reloadIfChanged(),
  };
}

export const docsPane = {
  id: 'docs',
  provides: ['files', 'search', 'load'],
  build: buildDocs,
  hooks: {
    docsRefresh: (docs) => docs.refreshSoon(),
    docReload: (docs) => docs.reloadDoc(),
  },
};
