// The code view (`codeview`): the read-only browser of one project folder. A tree with go to file
// and find in files on the left; tabs, the code editor with git marks, and a status line on the right.
import { html, join, render } from '../../shared/html.js';
import { loadModule, primaryKey } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import {
  absolutePath,
  ancestors,
  baseName,
  closeTab,
  countText,
  fileIcon,
  findCountText,
  folderOf,
  groupHits,
  hitPattern,
  matchFiles,
  normaliseQuery,
  openTab,
  recalledTabs,
  relativeTo,
  rememberTabs,
  sizeText,
  splitByPattern,
  stateLabel,
  statusLine,
  treeSummary,
  viewKeyTexts,
} from './model.js';

const CHECK_MS = 2500;
const RELIST_MS = 1200;
const FIND_WAIT_MS = 350;
const INDENT_PX = 14;
const PICK_TEXT = 'Pick a file in the tree to see it here.';

function markup(keys) {
  return html`
<div class="cv-head">
  <span class="cv-root"></span>
  <span class="cv-crumbs"></span>
  <span class="cv-badge" title="Claude writes the code; this view only shows it">read-only</span>
  <span class="cv-tools">
    <button type="button" data-cv="find" title="${keys.find}">Find</button>
    <button type="button" data-cv="annotate" data-git aria-pressed="false" title="Who changed each line, and when (git blame)">Annotate</button>
    <button type="button" data-cv="history" data-git title="Every commit that changed this file, in the Git log">History</button>
    <button type="button" data-cv="diff" data-git title="What changed in this file since the last commit, in the commit window">Diff</button>
    <button type="button" data-cv="editor" title="Open this file in your editor">Open in your editor</button>
    <button type="button" data-cv="refresh" title="Read the files and git's state again">Refresh</button>
    <button type="button" data-cv="close" title="Back to the console (Esc)">Close</button>
  </span>
</div>
<div class="cv-body">
  <div class="cv-side" style="width: 290px">
    <div class="cv-find">
      <input class="cv-query" type="text" autocomplete="off" spellcheck="false" aria-label="Go to file or find in files" placeholder="${keys.goToFile}">
      <button type="button" class="cv-mode" data-cv="mode" aria-pressed="false" title="${keys.inText}">In text</button>
    </div>
    <div class="cv-opts" hidden>
      <button type="button" data-opt="matchCase" aria-pressed="false" title="Match case">Aa</button>
      <button type="button" data-opt="word" aria-pressed="false" title="Whole words only">W</button>
      <button type="button" data-opt="regex" aria-pressed="false" title="A regular expression">.*</button>
      <span class="cv-count"></span>
    </div>
    <div class="cv-tree" role="tree" aria-label="Files" tabindex="0"></div>
  </div>
  <div class="cv-grip" title="Drag to resize"></div>
  <div class="cv-main">
    <div class="cv-tabs" role="tablist"></div>
    <div class="cv-pane"><div class="cv-editor" hidden></div><div class="cv-message"></div></div>
    <div class="cv-status"></div>
  </div>
</div>`;
}

function iconHtml(name) {
  const icon = fileIcon(name);
  return html`<span class="cv-icon" style="color: var(${icon.colour})">${icon.text}</span>`;
}

// The text with the characters at `positions` (indexes from `offset` on) marked.
function markedChars(text, positions, offset) {
  const marked = new Set(positions.map((at) => at - offset));
  return text.split('').map((char, i) => (marked.has(i) ? html`<mark>${char}</mark>` : char));
}

function markedMatches(text, pattern) {
  return splitByPattern(text, pattern)
    .map((part, i) => (i % 2 ? html`<mark>${part}</mark>` : part));
}

// ctx: { doc, invoke, close(), openGitLog(repo, path), openCommit(repo, path), openInEditor(path),
//        editedLately(root) -> Map(lower-cased relative path -> session name), tabs: { get(), set(value) },
//        ignoreCase(), log(level, text) }
export function createCodeView(ctx) {
  const { doc } = ctx;
  const element = doc.getElementById('codeview');
  const keys = viewKeyTexts();
  element.classList.add('code-view');
  render(element, markup(keys));
  const $ = (selector) => element.querySelector(selector);
  const query = $('.cv-query');
  const tree = $('.cv-tree');
  const pane = $('.cv-pane');
  const editorBox = $('.cv-editor');
  const message = $('.cv-message');

  let open = false;
  let root = null;
  let rootName = '';
  let git = false;
  let total = 0;
  let truncated = false;
  let rootError = '';
  const listings = new Map();
  const unfolded = new Set();
  let tabs = [];
  let current = null;
  const files = new Map();
  const states = new Map();
  let fileList = null;
  let mode = 'name';
  const options = { matchCase: false, word: false, regex: false };
  let blame = false;
  let findView = null; // what the tree shows while the find box is not empty
  let rows = [];
  let focusKey = null;
  let readSeq = 0;
  let findSeq = 0;
  let openSeq = 0;
  let editor = null;
  let editorLoading = null;
  let checkTimer = null;
  let relistTimer = null;
  let findTimer = null;

  const call = (name, args) => ctx.invoke(name, { root, ...args });
  const editorKey = (path) => `${root}|${path}`;

  function ensureEditor() {
    editorLoading ??= loadModule(() => import('./editor.js')).then((module) => {
      editor = new module.CodeEditor(editorBox);
      return editor;
    });
    return editorLoading;
  }

  // ---- listing

  async function listFolder(dir, fresh) {
    const forRoot = root;
    try {
      const answer = await call('code_dir', { dir, fresh });
      if (forRoot !== root) return;
      git = Boolean(answer.git);
      total = answer.total ?? 0;
      truncated = Boolean(answer.truncated);
      const entries = Array.isArray(answer.entries) ? answer.entries : [];
      for (const entry of entries) if (!entry.dir) states.set(entry.path, entry.state ?? '');
      listings.set(dir, entries);
      if (dir === '') rootError = '';
    } catch (error) {
      if (forRoot !== root) return;
      listings.set(dir, []);
      if (dir === '') rootError = `Could not read this folder: ${errorText(error)}`;
    }
  }

  async function listAll(freshRoot) {
    await listFolder('', freshRoot);
    for (const dir of [...unfolded]) await listFolder(dir, false);
  }

  // ---- the tree

  function treeRows() {
    const out = [];
    const walk = (dir, depth) => {
      for (const entry of listings.get(dir) ?? []) {
        out.push({ key: `${entry.dir ? 'd' : 'f'}:${entry.path}`, kind: entry.dir ? 'dir' : 'file', path: entry.path, entry, depth });
        if (entry.dir && unfolded.has(entry.path)) walk(entry.path, depth + 1);
      }
    };
    walk('', 0);
    return out;
  }

  function rowTitle(row, state) {
    let title = row.path;
    if (state) title += ` - ${stateLabel(state)}`;
    if (row.kind === 'dir') title += ` - ${countText(row.entry.files ?? 0, 'file')}`;
    return title;
  }

  function treeRowHtml(row, edited) {
    const { entry } = row;
    const state = entry.state ?? '';
    const lower = row.path.toLowerCase();
    let dot = '';
    if (row.kind === 'file' && edited.has(lower)) {
      dot = html`<span class="cv-dot" title="${`${edited.get(lower)} edited it lately`}"></span>`;
    } else if (row.kind === 'dir' && [...edited.keys()].some((key) => key.startsWith(`${lower}/`))) {
      dot = html`<span class="cv-dot" title="A session edited files in here lately"></span>`;
    }
    const caret = row.kind === 'dir' ? html`<span class="cv-caret">${unfolded.has(row.path) ? '▾' : '▸'}</span>` : html`<span class="cv-caret"></span>`;
    const mark = row.kind === 'dir' ? html`<span class="cv-folder">▰</span>` : iconHtml(entry.name);
    const classes = ['cv-row', `cv-${row.kind}`];
    if (state) classes.push(`cv-st-${state}`);
    if (row.kind === 'file' && row.path === current) classes.push('current');
    return html`<div class="${classes.join(' ')}" role="treeitem" data-key="${row.key}" title="${rowTitle(row, state)}" style="padding-left: ${6 + row.depth * INDENT_PX}px">${caret}${mark}<span class="cv-name">${entry.name}</span>${dot}</div>`;
  }

  function drawTree() {
    for (const button of element.querySelectorAll('[data-git]')) button.hidden = !git;
    if (findView) return drawFind();
    rows = treeRows();
    const edited = ctx.editedLately(root) ?? new Map();
    render(
      tree,
      html`<div class="cv-summary">${treeSummary({ total, git, truncated })}</div>${rootError ? html`<div class="cv-note">${rootError}</div>` : ''}${rows.map((row) => treeRowHtml(row, edited))}`,
    );
    markFocus();
  }

  function drawFind() {
    const view = findView;
    rows = [];
    let parts = [];
    if (view.kind === 'files') {
      for (const match of view.matches) {
        const nameStart = match.path.lastIndexOf('/') + 1;
        const folder = nameStart > 0 ? match.path.slice(0, nameStart - 1) : '';
        const row = { key: `m:${match.path}`, kind: 'match', path: match.path };
        rows.push(row);
        parts.push(html`<div class="cv-row cv-match" data-key="${row.key}" title="${match.path}">${iconHtml(match.path)}<span class="cv-name">${markedChars(match.path.slice(nameStart), match.positions, nameStart)}</span><span class="cv-folder-text">${markedChars(folder, match.positions, 0)}</span></div>`);
      }
      if (!view.matches.length) parts = [html`<div class="cv-note">No file matches.</div>`];
    } else if (view.kind === 'hits') {
      const pattern = hitPattern(view.text, view.options);
      for (const group of view.groups) {
        const fileRow = { key: `g:${group.path}`, kind: 'hitfile', path: group.path };
        rows.push(fileRow);
        parts.push(html`<div class="cv-row cv-hitfile" data-key="${fileRow.key}" title="${group.path}">${iconHtml(group.path)}<span class="cv-name">${baseName(group.path)}</span><span class="cv-folder-text">${folderOf(group.path)}</span><span class="cv-hitcount">${group.hits.length}</span></div>`);
        for (const hit of group.hits) {
          const row = { key: `h:${group.path}:${hit.line}`, kind: 'hit', path: group.path, line: hit.line };
          rows.push(row);
          parts.push(html`<div class="cv-row cv-hit" data-key="${row.key}"><span class="cv-line">${hit.line}</span><span class="cv-hittext">${markedMatches(String(hit.text ?? '').trim(), pattern)}</span></div>`);
        }
      }
      if (!view.groups.length) parts = [html`<div class="cv-note">Nothing found.</div>`];
      else if (view.more) parts.push(html`<div class="cv-note">More lines match than are listed - make the search narrower.</div>`);
    } else {
      parts = [html`<div class="cv-note">${view.text}</div>`];
    }
    render(tree, parts);
    markFocus();
  }

  function rowElement(key) {
    return [...tree.querySelectorAll('.cv-row')].find((el) => el.dataset.key === key) ?? null;
  }

  function markFocus() {
    for (const el of tree.querySelectorAll('.cv-row.focus')) el.classList.remove('focus');
    if (focusKey && !rows.some((row) => row.key === focusKey)) focusKey = null;
    if (focusKey) rowElement(focusKey)?.classList.add('focus');
  }

  function setFocus(key, scroll = true) {
    focusKey = key;
    markFocus();
    if (scroll) rowElement(key)?.scrollIntoView?.({ block: 'nearest' });
  }

  function focusTree() {
    if (!focusKey) {
      const start = rows.find((row) => row.kind === 'file' && row.path === current) ?? rows[0];
      if (start) setFocus(start.key);
    }
    tree.focus();
  }

  async function toggleFolder(path, unfold = !unfolded.has(path)) {
    if (unfold) {
      unfolded.add(path);
      if (!listings.has(path)) await listFolder(path, false);
    } else {
      unfolded.delete(path);
    }
    drawTree();
  }

  // ---- tabs, crumbs and status

  function drawTabs() {
    render(
      $('.cv-tabs'),
      tabs.map((path) => {
        const name = baseName(path);
        const state = states.get(path) ?? '';
        return html`<div class="cv-tab${path === current ? ' current' : ''}${state ? ` cv-st-${state}` : ''}" role="tab" data-tab="${path}" title="${path}">${iconHtml(name)}<span class="cv-tabname">${name}</span><button type="button" class="cv-tabclose" aria-label="${`Close ${name}`}">✕</button></div>`;
      }),
    );
  }

  function drawCrumbs() {
    const parts = current ? current.split('/').map((part) => html`<span>${part}</span>`) : [];
    render($('.cv-crumbs'), join(parts, html`<span class="cv-sep">/</span>`));
  }

  function drawStatus() {
    const file = current ? files.get(current) : null;
    const editedBy = current ? (ctx.editedLately(root) ?? new Map()).get(current.toLowerCase()) ?? '' : '';
    $('.cv-status').textContent = file ? statusLine(file, { state: states.get(current) ?? '', editedBy }) : '';
  }

  function showMessage(fragment) {
    editorBox.hidden = true;
    message.hidden = false;
    render(message, fragment);
  }

  function showNothing() {
    current = null;
    drawCrumbs();
    drawTabs();
    $('.cv-status').textContent = '';
    showMessage(html`<p class="cv-pick">${PICK_TEXT}</p>`);
    drawTree();
  }

  function storeTabs() {
    if (root) ctx.tabs.set(rememberTabs(ctx.tabs.get(), root, tabs, current, Date.now()));
  }

  // ---- showing a file

  async function unfoldAncestors(path) {
    for (const dir of ancestors(path)) {
      unfolded.add(dir);
      if (!listings.has(dir)) await listFolder(dir, false);
    }
  }

  async function show(path, line = null) {
    const seq = ++readSeq;
    const placed = openTab(tabs, current, path);
    for (const closed of placed.closed) editor?.forget(editorKey(closed));
    tabs = placed.tabs;
    current = path;
    storeTabs();
    drawTabs();
    drawCrumbs();
    drawTree();
    await unfoldAncestors(path);
    if (seq !== readSeq) return;
    drawTree();
    rowElement(`f:${path}`)?.scrollIntoView?.({ block: 'nearest' });

    let file;
    try {
      file = await call('code_read', { path });
    } catch (error) {
      if (seq !== readSeq) return;
      $('.cv-status').textContent = '';
      showMessage(html`<p class="cv-error">${`Could not open ${path}: ${errorText(error)}`}</p>`);
      return;
    }
    if (seq !== readSeq) return;
    files.set(path, file);
    drawStatus();
    if (file.image) return showPicture(file);
    if (file.binary) return showBinary(path, file);

    await ensureEditor();
    if (seq !== readSeq) return;
    editorBox.hidden = false;
    message.hidden = true;
    await editor.show(editorKey(path), baseName(path), file.text ?? '', { line });
    if (seq !== readSeq) return;
    if (!blame) editor.setBlame(null);
    fetchMarks(path);
    if (file.truncated) ctx.log('info', 'code view: a file over 5 MB shown in part');
  }

  function showPicture(file) {
    showMessage(html`<div class="cv-picture"><img alt=""></div>`);
    // A picture reaches the page only as an <img> source, never as markup.
    message.querySelector('img').src = file.image;
  }

  function showBinary(path, file) {
    showMessage(
      html`<div class="cv-binary"><p>${`${baseName(path)} is not text (${sizeText(file.size)}).`}</p><button type="button" data-cv="editor">Open in your editor</button></div>`,
    );
  }

  async function fetchMarks(path) {
    if (!git || !editor) return;
    const quiet = (promise) => promise.catch(() => null);
    const [changes, ranges] = await Promise.all([
      quiet(call('code_changes', { path })),
      blame ? quiet(call('code_annotate', { path })) : Promise.resolve(null),
    ]);
    if (path !== current || editor.key !== editorKey(path)) return;
    if (changes?.tracked) editor.setChanges(Array.isArray(changes.changes) ? changes.changes : []);
    else if (changes) editor.setChanges([{ from: 1, to: editor.lineCount(), kind: 'A' }]);
    if (blame) editor.setBlame(Array.isArray(ranges) ? ranges : []);
  }

  async function closeTabOf(path) {
    const next = closeTab(tabs, current, path);
    tabs = next.tabs;
    editor?.forget(editorKey(path));
    const wasCurrent = current === path;
    storeTabs();
    if (!wasCurrent) return drawTabs();
    if (next.current) return show(next.current);
    showNothing();
    storeTabs();
  }

  // ---- the file check and re-listing

  async function checkFile() {
    if (!open || doc.visibilityState === 'hidden' || !current) return;
    const path = current;
    const file = files.get(path);
    if (!file || file.binary) return;
    let stat;
    try {
      stat = await call('code_stat', { path });
    } catch {
      stat = [0, 0];
    }
    const [modified, size] = Array.isArray(stat) ? stat : [0, 0];
    if (!modified || (modified === file.modified_ms && size === file.size) || path !== current) return;
    let fresh;
    try {
      fresh = await call('code_read', { path });
    } catch {
      return;
    }
    if (path !== current) return;
    files.set(path, fresh);
    if (!fresh.binary && editor) editor.replace(editorKey(path), fresh.text ?? '');
    drawStatus();
    fetchMarks(path);
    scheduleRelist();
  }

  function scheduleRelist() {
    clearTimeout(relistTimer);
    relistTimer = setTimeout(relist, RELIST_MS);
  }

  async function relist() {
    if (!root) return;
    fileList = null;
    await listAll(true);
    drawTree();
    drawTabs();
  }

  // ---- go to file and find in files

  async function allFiles() {
    fileList ??= call('code_files', {}).then(
      (list) => (Array.isArray(list) ? list : []),
      () => [],
    );
    return fileList;
  }

  function setMode(next) {
    mode = next;
    $('[data-cv="mode"]').setAttribute('aria-pressed', String(mode === 'text'));
    $('.cv-opts').hidden = mode !== 'text';
    query.placeholder = mode === 'text' ? keys.findInFiles : keys.goToFile;
    $('.cv-count').textContent = '';
    runFind(true);
  }

  async function goToFileNow() {
    const text = query.value;
    if (!normaliseQuery(text)) {
      findView = null;
      return drawTree();
    }
    const seq = ++findSeq;
    const list = await allFiles();
    if (seq !== findSeq) return;
    findView = { kind: 'files', matches: matchFiles(list, text) };
    drawFind();
    if (rows[0]) setFocus(rows[0].key);
  }

  async function searchNow() {
    clearTimeout(findTimer);
    const text = query.value;
    const count = $('.cv-count');
    if (!text) {
      findView = null;
      count.textContent = '';
      return drawTree();
    }
    if (text.trim().length < 2 && !options.regex) {
      findView = { kind: 'message', text: 'Type at least two letters, then wait or press Enter.' };
      count.textContent = '';
      return drawFind();
    }
    const seq = ++findSeq;
    count.textContent = 'searching…';
    const searched = { ...options };
    try {
      const answer = await call('code_grep', { text, case: searched.matchCase, word: searched.word, regex: searched.regex });
      if (seq !== findSeq) return;
      const groups = groupHits(answer.hits);
      const hits = groups.reduce((n, group) => n + group.hits.length, 0);
      findView = { kind: 'hits', groups, more: Boolean(answer.more), text, options: searched };
      count.textContent = groups.length ? findCountText(hits, groups.length, Boolean(answer.more)) : '';
    } catch (error) {
      if (seq !== findSeq) return;
      findView = { kind: 'message', text: errorText(error) };
      count.textContent = '';
    }
    drawFind();
  }

  function runFind(now = false) {
    clearTimeout(findTimer);
    if (mode === 'name') return goToFileNow();
    if (!query.value) return searchNow();
    if (now) return searchNow();
    findTimer = setTimeout(searchNow, FIND_WAIT_MS);
  }

  function focusFind(nextMode) {
    if (mode !== nextMode) setMode(nextMode);
    query.focus();
    query.select();
  }

  // ---- acting on rows

  async function activate(row, { focusEditor = false } = {}) {
    if (!row) return;
    setFocus(row.key, false);
    if (row.kind === 'dir') return toggleFolder(row.path);
    await show(row.path, row.kind === 'hit' ? row.line : null);
    if (focusEditor && current === row.path) editor?.focus();
  }

  function parentRow(row) {
    const parent = folderOf(row.path);
    return parent ? rows.find((other) => other.kind === 'dir' && other.path === parent) : null;
  }

  function onTreeKey(event) {
    const at = rows.findIndex((row) => row.key === focusKey);
    const row = rows[at];
    const move = (index) => {
      const target = rows[Math.max(0, Math.min(rows.length - 1, index))];
      if (target) setFocus(target.key);
    };
    switch (event.key) {
      case 'ArrowDown':
        move(at < 0 ? 0 : at + 1);
        break;
      case 'ArrowUp':
        move(at < 0 ? 0 : at - 1);
        break;
      case 'ArrowRight':
        if (row?.kind === 'dir' && !unfolded.has(row.path)) toggleFolder(row.path, true);
        break;
      case 'ArrowLeft':
        if (row?.kind === 'dir' && unfolded.has(row.path)) toggleFolder(row.path, false);
        else if (row) {
          const parent = parentRow(row);
          if (parent) setFocus(parent.key);
        }
        break;
      case 'Enter':
        activate(row, { focusEditor: true });
        break;
      default:
        return;
    }
    event.preventDefault();
  }

  function onQueryKey(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (query.value) {
        query.value = '';
        runFind(true);
      } else {
        focusTree();
      }
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (rows[0]) setFocus(rows[0].key);
      tree.focus();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (mode === 'text') searchNow();
      else {
        const first = rows.find((row) => row.kind === 'match');
        if (first) activate(first, { focusEditor: true });
      }
    }
  }

  async function inRepo(then) {
    if (!current) return;
    try {
      const place = await call('code_in_repo', { path: current });
      if (place?.repo) then(place.repo, place.path);
    } catch {
      // nothing happens
    }
  }

  function onButton(name) {
    switch (name) {
      case 'find':
        if (editor && !editorBox.hidden) editor.find();
        break;
      case 'annotate':
        blame = !blame;
        $('[data-cv="annotate"]').setAttribute('aria-pressed', String(blame));
        if (!editor) break;
        if (blame && current) fetchMarks(current);
        else editor.setBlame(null);
        break;
      case 'history':
        inRepo((repo, path) => ctx.openGitLog(repo, path));
        break;
      case 'diff':
        inRepo((repo, path) => ctx.openCommit(repo, path));
        break;
      case 'editor':
        if (current) ctx.openInEditor(absolutePath(root, current));
        break;
      case 'refresh':
        relist().then(() => current && show(current));
        break;
      case 'close':
        ctx.close();
        break;
      case 'mode':
        focusFind(mode === 'text' ? 'name' : 'text');
        break;
    }
  }

  // ---- wiring

  element.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const button = target?.closest('[data-cv]');
    if (button) return onButton(button.dataset.cv);
    const opt = target?.closest('[data-opt]');
    if (opt) {
      options[opt.dataset.opt] = !options[opt.dataset.opt];
      opt.setAttribute('aria-pressed', String(options[opt.dataset.opt]));
      if (query.value) runFind(true);
      return;
    }
    const tab = target?.closest('[data-tab]');
    if (tab) {
      if (target.closest('.cv-tabclose')) closeTabOf(tab.dataset.tab);
      else show(tab.dataset.tab);
      return;
    }
    const rowEl = target?.closest('.cv-row');
    if (rowEl) activate(rows.find((row) => row.key === rowEl.dataset.key));
  });
  $('.cv-tabs').addEventListener('auxclick', (event) => {
    const tab = event.target instanceof Element ? event.target.closest('[data-tab]') : null;
    if (tab && event.button === 1) closeTabOf(tab.dataset.tab);
  });
  element.addEventListener('keydown', (event) => {
    if (event.key.toLowerCase() === 'p' && primaryKey(event) && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      focusFind('name');
    } else if (event.code === 'KeyF' && primaryKey(event) && event.shiftKey && !event.altKey) {
      event.preventDefault();
      focusFind('text');
    }
  });
  query.addEventListener('input', () => runFind());
  query.addEventListener('keydown', onQueryKey);
  tree.addEventListener('keydown', onTreeKey);
  tree.addEventListener('focus', () => {
    if (!focusKey) focusTree();
  });

  const side = $('.cv-side');
  $('.cv-grip').addEventListener('mousedown', (event) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = side.getBoundingClientRect().width;
    const onMove = (move) => (side.style.width = `${Math.max(160, Math.min(700, startWidth + move.clientX - startX))}px`);
    const onUp = () => {
      doc.removeEventListener('mousemove', onMove);
      doc.removeEventListener('mouseup', onUp);
    };
    doc.addEventListener('mousemove', onMove);
    doc.addEventListener('mouseup', onUp);
  });

  function clearRoot() {
    listings.clear();
    unfolded.clear();
    files.clear();
    states.clear();
    fileList = null;
    findView = null;
    focusKey = null;
    rootError = '';
    query.value = '';
    $('.cv-count').textContent = '';
  }

  function startChecking() {
    clearInterval(checkTimer);
    checkTimer = setInterval(checkFile, CHECK_MS);
  }

  return {
    async open({ root: nextRoot, name = '', path = null, line = null } = {}) {
      const seq = ++openSeq;
      open = true;
      element.hidden = false;
      if (nextRoot !== root) {
        if (root) storeTabs();
        clearRoot();
        root = nextRoot;
        ({ tabs, current } = recalledTabs(ctx.tabs.get(), root));
        for (const tab of tabs) for (const dir of ancestors(tab)) unfolded.add(dir);
      }
      rootName = name || baseName(String(root).replace(/[\\/]+$/, '')) || String(root);
      const rootLabel = $('.cv-root');
      rootLabel.textContent = rootName;
      rootLabel.title = root;
      await listAll(true);
      if (seq !== openSeq) return;
      drawTree();
      const target = path ?? current;
      if (target) show(target, path ? line : null);
      else showNothing();
      focusTree();
      startChecking();
    },
    hide() {
      storeTabs();
      open = false;
      element.hidden = true;
      clearInterval(checkTimer);
      clearTimeout(relistTimer);
    },
    isOpen: () => open,
    currentRoot: () => (open ? root : null),
    touched(path) {
      if (!open || !root || relativeTo(root, path, ctx.ignoreCase()) === null) return;
      scheduleRelist();
    },
    goToFile: () => focusFind('name'),
    findInFiles: () => focusFind('text'),
  };
}
