// The code view as a pane of the window: the view itself, the files sessions edited lately, the
// remembered tabs per root, the session bar's Code button and Ctrl+Shift+O. It provides of the view
// isOpen() and findInFiles().
import { pathsIgnoreCase } from '../../shared/model.js';
import { editorArgs } from '../core/editor.js';
import { errorText } from '../core/errors.js';
import { createCodeView } from './code_view.js';
import { createPlacesMenu } from './places_menu.js';
import { relativeTo } from './model.js';
import { editFileKey as fileKey } from '../core/paths.js';
import './code.css';

const EDITED_LATELY_MS = 2 * 60 * 60 * 1000;

function openOrTell(page, id, what, ...args) {
  if (page.views.view(id)?.placeholder) page.showNote(`${what} is not available in this build yet.`);
  else page.openView(id, ...args);
}

function buildCode(page, { header }) {
  const invoke = (name, args = {}) => page.call(name, args);

  // Per root-relative path (lower-cased) below `root`, the session that edited it last, lately.
  function editedLately(root) {
    const now = Date.now();
    const latest = new Map();
    for (const record of page.sessions.list()) {
      const edits = page.sessions.memo(record.id).edits;
      if (!(edits instanceof Map)) continue;
      for (const [key, ms] of edits) {
        if (now - ms > EDITED_LATELY_MS) continue;
        const relative = relativeTo(fileKey(root), key, false);
        if (relative !== null && (latest.get(relative)?.ms ?? -1) < ms) latest.set(relative, { ms, name: page.sessionName(record) });
      }
    }
    return new Map([...latest].map(([path, entry]) => [path, entry.name]));
  }

  const view = createCodeView({
    doc: page.doc,
    invoke,
    close: () => page.closeView('codeview'),
    openGitLog: (repo, file) => openOrTell(page, 'gitview', 'The git view', { path: repo, file }),
    openCommit: (repo, file) => page.openView('commitview', repo, file),
    openInEditor(file) {
      invoke('open_in_editor', editorArgs(page.state.settings, file)).catch((error) =>
        page.showNote(`Could not open the file: ${errorText(error)}`, 'err', 7000),
      );
    },
    editedLately,
    tabs: {
      get: () => page.state.ui.codeTabs ?? {},
      set(value) {
        page.state.ui.codeTabs = value;
        page.saveSoon();
      },
    },
    ignoreCase: () => pathsIgnoreCase(),
    log: page.log,
  });
  page.views.register('codeview', view);

  page.on('hook-event', (outcome) => {
    const file = outcome?.follow?.editedFile;
    if (!file || !outcome.key) return;
    const memo = page.sessions.memo(outcome.key);
    if (!(memo.edits instanceof Map)) memo.edits = new Map();
    memo.edits.set(fileKey(file), Date.now());
    view.touched(file);
  });

  const places = createPlacesMenu({
    doc: page.doc,
    invoke,
    openCode: (place) => page.openView('codeview', place),
    showNote: (text) => page.showNote(text),
  });
  header.bar.slot('btnCode', {
    render: (record) => Boolean(record.cwd),
    click: (record) => places.toggle(record.cwd),
  });
  page.keys.bind('code', () => {
    if (view.isOpen()) return page.closeView('codeview');
    const record = page.sessions.active();
    if (record?.cwd) return places.open(record.cwd, true);
  });

  return view;
}

export const codePane = { id: 'code', needs: ['header'], provides: ['isOpen', 'findInFiles'], build: buildCode };
