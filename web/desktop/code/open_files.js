// The open files of the code view: tabs, crumbs, the status line, the editor or a message in its
// place, git's marks, and following changes of the shown file on disk. `cv` is the view's shared
// state and calls (see createCodeView), `tree` the tree beside the files.
import { render } from '../../shared/html.js';
import { loadModule } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import { baseName, closeTab, openTab, rememberTabs, statusLine } from './model.js';
import { PICK_HTML, PICTURE_HTML, binaryHtml, crumbsHtml, openFailedHtml, tabsHtml } from './view.js';

const RELIST_MS = 1200;

export function createOpenFiles(cv, tree) {
  const editorBox = cv.$('.cv-editor');
  const message = cv.$('.cv-message');
  const editorKey = (path) => `${cv.state.root}|${path}`;
  let editor = null;
  let editorLoading = null;
  let readSeq = 0;
  let relistTimer = null;

  function ensureEditor() {
    editorLoading ??= loadModule(() => import('./editor.js')).then((module) => {
      editor = new module.CodeEditor(editorBox);
      return editor;
    });
    return editorLoading;
  }

  function drawBars() {
    const { tabs, current, states } = cv.state;
    render(cv.$('.cv-tabs'), tabsHtml(tabs, current, states));
    render(cv.$('.cv-crumbs'), crumbsHtml(current));
  }

  function drawStatus() {
    const { current, files, states, root } = cv.state;
    const file = current ? files.get(current) : null;
    const editedBy = current ? (cv.ctx.editedLately(root) ?? new Map()).get(current.toLowerCase()) ?? '' : '';
    cv.$('.cv-status').textContent = file ? statusLine(file, { state: states.get(current) ?? '', editedBy }) : '';
  }

  function showMessage(fragment) {
    editorBox.hidden = true;
    message.hidden = false;
    render(message, fragment);
  }

  function showNothing() {
    cv.state.current = null;
    drawBars();
    cv.$('.cv-status').textContent = '';
    showMessage(PICK_HTML);
    tree.draw();
  }

  function storeTabs() {
    const { root, tabs, current } = cv.state;
    if (root) cv.ctx.tabs.set(rememberTabs(cv.ctx.tabs.get(), root, tabs, current, Date.now()));
  }

  // The file's text in the editor, or what it is in place of it: a picture, a binary file.
  async function showText(path, file, line, seq) {
    if (file.image) {
      showMessage(PICTURE_HTML);
      // A picture reaches the page only as an <img> source, never as markup.
      message.querySelector('img').src = file.image;
      return;
    }
    if (file.binary) return showMessage(binaryHtml(path, file));
    await ensureEditor();
    if (seq !== readSeq) return;
    editorBox.hidden = false;
    message.hidden = true;
    await editor.show(editorKey(path), baseName(path), file.text ?? '', { line });
    if (seq !== readSeq) return;
    if (!cv.blame) editor.setBlame(null);
    fetchMarks(path);
    if (file.truncated) cv.ctx.log('info', 'code view: a file over 5 MB shown in part');
  }

  async function show(path, line = null) {
    const seq = ++readSeq;
    const state = cv.state;
    const placed = openTab(state.tabs, state.current, path);
    for (const closed of placed.closed) editor?.forget(editorKey(closed));
    Object.assign(state, { tabs: placed.tabs, current: path });
    storeTabs();
    drawBars();
    tree.draw();
    await tree.unfoldAncestors(path);
    if (seq !== readSeq) return;
    tree.draw();
    tree.rowElement(`f:${path}`)?.scrollIntoView?.({ block: 'nearest' });
    let file;
    try {
      file = await cv.call('code_read', { path });
    } catch (error) {
      if (seq !== readSeq) return;
      cv.$('.cv-status').textContent = '';
      showMessage(openFailedHtml(path, errorText(error)));
      return;
    }
    if (seq !== readSeq) return;
    state.files.set(path, file);
    drawStatus();
    await showText(path, file, line, seq);
  }

  async function fetchMarks(path) {
    const { git } = cv.state;
    const { blame } = cv;
    if (!git || !editor) return;
    const quiet = (promise) => promise.catch(() => null);
    const [changes, ranges] = await Promise.all([quiet(cv.call('code_changes', { path })), blame ? quiet(cv.call('code_annotate', { path })) : Promise.resolve(null)]);
    if (path !== cv.state.current || editor.key !== editorKey(path)) return;
    if (changes?.tracked) editor.setChanges(Array.isArray(changes.changes) ? changes.changes : []);
    else if (changes) editor.setChanges([{ from: 1, to: editor.lineCount(), kind: 'A' }]);
    if (blame) editor.setBlame(Array.isArray(ranges) ? ranges : []);
  }

  async function closeTabOf(path) {
    const state = cv.state;
    const next = closeTab(state.tabs, state.current, path);
    state.tabs = next.tabs;
    editor?.forget(editorKey(path));
    const wasCurrent = state.current === path;
    storeTabs();
    if (!wasCurrent) return drawBars();
    if (next.current) return show(next.current);
    showNothing();
    storeTabs();
  }

  async function relist() {
    if (!cv.state.root) return;
    cv.state.fileList = null;
    await tree.listAll(true);
    tree.draw();
    drawBars();
  }

  function scheduleRelist() {
    clearTimeout(relistTimer);
    relistTimer = setTimeout(relist, RELIST_MS);
  }

  // The shown file again when it changed on disk.
  async function check() {
    const { open, current: path, files } = cv.state;
    if (!open || cv.doc.visibilityState === 'hidden' || !path) return;
    const file = files.get(path);
    if (!file || file.binary) return;
    const stat = await cv.call('code_stat', { path }).catch(() => [0, 0]);
    const [modified, size] = Array.isArray(stat) ? stat : [0, 0];
    if (!modified || (modified === file.modified_ms && size === file.size) || path !== cv.state.current) return;
    const fresh = await cv.call('code_read', { path }).catch(() => null);
    if (!fresh || path !== cv.state.current) return;
    files.set(path, fresh);
    if (!fresh.binary && editor) editor.replace(editorKey(path), fresh.text ?? '');
    drawStatus();
    fetchMarks(path);
    scheduleRelist();
  }

  return {
    show,
    showNothing,
    storeTabs,
    closeTabOf,
    fetchMarks,
    relist,
    scheduleRelist,
    check,
    stopRelist: () => clearTimeout(relistTimer),
    editor: () => (editor && !editorBox.hidden ? editor : null),
    loadedEditor: () => editor,
  };
}
