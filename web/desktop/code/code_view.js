// The code view (`codeview`): the read-only browser of one project folder. A tree with go to file
// and find in files on the left; tabs, the code editor with git marks, and a status line on the right.
// This module owns the view's state and turns its events into commands; open_files.js keeps the
// open files and the editor, view.js draws, model.js decides.
import { render } from '../../shared/html.js';
import { primaryKey } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import {
  absolutePath,
  ancestors,
  baseName,
  findCountText,
  folderOf,
  groupHits,
  matchFiles,
  normaliseQuery,
  recalledTabs,
  relativeTo,
  viewKeyTexts,
} from './model.js';
import { createOpenFiles } from './open_files.js';
import { foundHtml, markup, treeHtml } from './view.js';

const CHECK_MS = 2500;
const FIND_WAIT_MS = 350;

function emptyRoot(root) {
  return {
    root,
    git: false,
    total: 0,
    truncated: false,
    rootError: '',
    listings: new Map(),
    unfolded: new Set(),
    tabs: [],
    current: null,
    files: new Map(),
    states: new Map(),
    fileList: null,
    findView: null, // what the tree shows while the find box is not empty
    rows: [],
    focusKey: null,
  };
}

// The folder's listing and the tree: rows, folding and the keyboard focus among the rows.
function createTree(cv) {
  const tree = cv.$('.cv-tree');

  async function listFolder(dir, fresh) {
    const state = cv.state;
    try {
      const answer = await cv.call('code_dir', { dir, fresh });
      if (state !== cv.state) return;
      Object.assign(state, { git: Boolean(answer.git), total: answer.total ?? 0, truncated: Boolean(answer.truncated) });
      const entries = Array.isArray(answer.entries) ? answer.entries : [];
      for (const entry of entries) if (!entry.dir) state.states.set(entry.path, entry.state ?? '');
      state.listings.set(dir, entries);
      if (dir === '') state.rootError = '';
    } catch (error) {
      if (state !== cv.state) return;
      state.listings.set(dir, []);
      if (dir === '') state.rootError = `Could not read this folder: ${errorText(error)}`;
    }
  }

  async function listAll(freshRoot) {
    await listFolder('', freshRoot);
    for (const dir of [...cv.state.unfolded]) await listFolder(dir, false);
  }

  function treeRows() {
    const { listings, unfolded } = cv.state;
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

  const rowElement = (key) => [...tree.querySelectorAll('.cv-row')].find((el) => el.dataset.key === key) ?? null;

  function markFocus() {
    const state = cv.state;
    for (const el of tree.querySelectorAll('.cv-row.focus')) el.classList.remove('focus');
    if (state.focusKey && !state.rows.some((row) => row.key === state.focusKey)) state.focusKey = null;
    if (state.focusKey) rowElement(state.focusKey)?.classList.add('focus');
  }

  function drawFind() {
    const found = foundHtml(cv.state.findView);
    cv.state.rows = found.rows;
    render(tree, found.html);
    markFocus();
  }

  function draw() {
    const state = cv.state;
    for (const button of cv.element.querySelectorAll('[data-git]')) button.hidden = !state.git;
    if (state.findView) return drawFind();
    state.rows = treeRows();
    render(tree, treeHtml(state, state.rows, { unfolded: state.unfolded, current: state.current, edited: cv.ctx.editedLately(state.root) ?? new Map() }));
    markFocus();
  }

  function setFocus(key, scroll = true) {
    cv.state.focusKey = key;
    markFocus();
    if (scroll) rowElement(key)?.scrollIntoView?.({ block: 'nearest' });
  }

  function focus() {
    const { focusKey, rows, current } = cv.state;
    if (!focusKey) {
      const start = rows.find((row) => row.kind === 'file' && row.path === current) ?? rows[0];
      if (start) setFocus(start.key);
    }
    tree.focus();
  }

  async function toggleFolder(path, unfold = !cv.state.unfolded.has(path)) {
    const { unfolded, listings } = cv.state;
    if (unfold) {
      unfolded.add(path);
      if (!listings.has(path)) await listFolder(path, false);
    } else {
      unfolded.delete(path);
    }
    draw();
  }

  async function unfoldAncestors(path) {
    for (const dir of ancestors(path)) {
      cv.state.unfolded.add(dir);
      if (!cv.state.listings.has(dir)) await listFolder(dir, false);
    }
  }

  return { element: tree, listAll, draw, drawFind, rowElement, setFocus, focus, toggleFolder, unfoldAncestors };
}

// Go to file and find in files, in the tree's place while the find box is not empty.
function createFind(cv, tree) {
  const query = cv.$('.cv-query');
  const count = cv.$('.cv-count');
  let findSeq = 0;
  let findTimer = null;

  function allFiles() {
    cv.state.fileList ??= cv.call('code_files', {}).then(
      (list) => (Array.isArray(list) ? list : []),
      () => [],
    );
    return cv.state.fileList;
  }

  function show(findView, countText = null) {
    cv.state.findView = findView;
    if (countText !== null) count.textContent = countText;
    return findView ? tree.drawFind() : tree.draw();
  }

  async function goToFileNow() {
    const text = query.value;
    if (!normaliseQuery(text)) return show(null);
    const seq = ++findSeq;
    const list = await allFiles();
    if (seq !== findSeq) return;
    show({ kind: 'files', matches: matchFiles(list, text) });
    const first = cv.state.rows[0];
    if (first) tree.setFocus(first.key);
  }

  async function searchNow() {
    clearTimeout(findTimer);
    const text = query.value;
    if (!text) return show(null, '');
    const searched = { ...cv.options };
    if (text.trim().length < 2 && !searched.regex) return show({ kind: 'message', text: 'Type at least two letters, then wait or press Enter.' }, '');
    const seq = ++findSeq;
    count.textContent = 'searching…';
    try {
      const answer = await cv.call('code_grep', { text, case: searched.matchCase, word: searched.word, regex: searched.regex });
      if (seq !== findSeq) return;
      const groups = groupHits(answer.hits);
      const hits = groups.reduce((n, group) => n + group.hits.length, 0);
      show({ kind: 'hits', groups, more: Boolean(answer.more), text, options: searched }, groups.length ? findCountText(hits, groups.length, Boolean(answer.more)) : '');
    } catch (error) {
      if (seq !== findSeq) return;
      show({ kind: 'message', text: errorText(error) }, '');
    }
  }

  function run(now = false) {
    clearTimeout(findTimer);
    if (cv.mode === 'name') return goToFileNow();
    if (!query.value || now) return searchNow();
    findTimer = setTimeout(searchNow, FIND_WAIT_MS);
  }

  function setMode(next) {
    cv.mode = next;
    cv.$('[data-cv="mode"]').setAttribute('aria-pressed', String(next === 'text'));
    cv.$('.cv-opts').hidden = next !== 'text';
    query.placeholder = next === 'text' ? cv.keys.findInFiles : cv.keys.goToFile;
    count.textContent = '';
    run(true);
  }

  function focus(mode) {
    if (cv.mode !== mode) setMode(mode);
    query.focus();
    query.select();
  }

  return { query, run, searchNow, focus, clear: () => (count.textContent = '') };
}

// The view's events: its buttons and options, the tabs, the rows of the tree, the keys of the tree
// and of the find box, and the grip between the tree and the editor.
function wireCodeView(cv, { tree, files, find }) {
  const { ctx, element, doc } = cv;
  const { query } = find;

  async function activate(row, { focusEditor = false } = {}) {
    if (!row) return;
    tree.setFocus(row.key, false);
    if (row.kind === 'dir') return tree.toggleFolder(row.path);
    await files.show(row.path, row.kind === 'hit' ? row.line : null);
    if (focusEditor && cv.state.current === row.path) files.loadedEditor()?.focus();
  }

  function onTreeKey(event) {
    const { rows, focusKey, unfolded } = cv.state;
    const at = rows.findIndex((row) => row.key === focusKey);
    const row = rows[at];
    const move = (step) => {
      const target = rows[Math.max(0, Math.min(rows.length - 1, at < 0 ? 0 : at + step))];
      if (target) tree.setFocus(target.key);
    };
    const parent = () => rows.find((other) => other.kind === 'dir' && other.path === folderOf(row.path));
    const keys = {
      ArrowDown: () => move(1),
      ArrowUp: () => move(-1),
      ArrowRight: () => row?.kind === 'dir' && !unfolded.has(row.path) && tree.toggleFolder(row.path, true),
      ArrowLeft() {
        if (row?.kind === 'dir' && unfolded.has(row.path)) tree.toggleFolder(row.path, false);
        else if (row && folderOf(row.path) && parent()) tree.setFocus(parent().key);
      },
      Enter: () => activate(row, { focusEditor: true }),
    };
    if (!keys[event.key]) return;
    keys[event.key]();
    event.preventDefault();
  }

  function onQueryKey(event) {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (!query.value) return tree.focus();
      query.value = '';
      find.run(true);
    } else if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (cv.state.rows[0]) tree.setFocus(cv.state.rows[0].key);
      tree.element.focus();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (cv.mode === 'text') return find.searchNow();
      const first = cv.state.rows.find((row) => row.kind === 'match');
      if (first) activate(first, { focusEditor: true });
    }
    return undefined;
  }

  async function inRepo(then) {
    const { current } = cv.state;
    if (!current) return;
    try {
      const place = await cv.call('code_in_repo', { path: current });
      if (place?.repo) then(place.repo, place.path);
    } catch {
      // nothing happens
    }
  }

  function annotate() {
    cv.blame = !cv.blame;
    cv.$('[data-cv="annotate"]').setAttribute('aria-pressed', String(cv.blame));
    const editor = files.loadedEditor();
    if (!editor) return;
    if (cv.blame && cv.state.current) files.fetchMarks(cv.state.current);
    else editor.setBlame(null);
  }

  const buttons = {
    find: () => files.editor()?.find(),
    annotate,
    history: () => inRepo((repo, path) => ctx.openGitLog(repo, path)),
    diff: () => inRepo((repo, path) => ctx.openCommit(repo, path)),
    editor: () => cv.state.current && ctx.openInEditor(absolutePath(cv.state.root, cv.state.current)),
    refresh: () => files.relist().then(() => cv.state.current && files.show(cv.state.current)),
    close: () => ctx.close(),
    mode: () => find.focus(cv.mode === 'text' ? 'name' : 'text'),
  };

  element.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const button = target?.closest('[data-cv]');
    if (button) return buttons[button.dataset.cv]?.();
    const opt = target?.closest('[data-opt]');
    if (opt) {
      cv.options[opt.dataset.opt] = !cv.options[opt.dataset.opt];
      opt.setAttribute('aria-pressed', String(cv.options[opt.dataset.opt]));
      if (query.value) find.run(true);
      return undefined;
    }
    const tab = target?.closest('[data-tab]');
    if (tab) return target.closest('.cv-tabclose') ? files.closeTabOf(tab.dataset.tab) : files.show(tab.dataset.tab);
    const rowEl = target?.closest('.cv-row');
    if (rowEl) activate(cv.state.rows.find((row) => row.key === rowEl.dataset.key));
    return undefined;
  });
  cv.$('.cv-tabs').addEventListener('auxclick', (event) => {
    const tab = event.target instanceof Element ? event.target.closest('[data-tab]') : null;
    if (tab && event.button === 1) files.closeTabOf(tab.dataset.tab);
  });
  element.addEventListener('keydown', (event) => {
    if (event.key.toLowerCase() === 'p' && primaryKey(event) && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      find.focus('name');
    } else if (event.code === 'KeyF' && primaryKey(event) && event.shiftKey && !event.altKey) {
      event.preventDefault();
      find.focus('text');
    }
  });
  query.addEventListener('input', () => find.run());
  query.addEventListener('keydown', onQueryKey);
  tree.element.addEventListener('keydown', onTreeKey);
  tree.element.addEventListener('focus', () => {
    if (!cv.state.focusKey) tree.focus();
  });
  wireGrip(cv.$('.cv-grip'), cv.$('.cv-side'), doc);
}

function wireGrip(grip, side, doc) {
  grip.addEventListener('mousedown', (event) => {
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
  const cv = {
    ctx,
    doc,
    element,
    keys,
    $: (selector) => element.querySelector(selector),
    state: { ...emptyRoot(null), open: false },
    mode: 'name',
    blame: false,
    options: { matchCase: false, word: false, regex: false },
    call: (name, args) => ctx.invoke(name, { root: cv.state.root, ...args }),
  };
  const tree = createTree(cv);
  const files = createOpenFiles(cv, tree);
  const find = createFind(cv, tree);
  wireCodeView(cv, { tree, files, find });
  let openSeq = 0;
  let checkTimer = null;

  return {
    async open({ root, name = '', path = null, line = null } = {}) {
      const seq = ++openSeq;
      element.hidden = false;
      if (root !== cv.state.root) {
        if (cv.state.root) files.storeTabs();
        const { tabs, current } = recalledTabs(ctx.tabs.get(), root);
        cv.state = { ...emptyRoot(root), tabs, current };
        for (const tab of cv.state.tabs) for (const dir of ancestors(tab)) cv.state.unfolded.add(dir);
        find.query.value = '';
        find.clear();
      }
      cv.state.open = true;
      const label = cv.$('.cv-root');
      label.textContent = name || baseName(String(root).replace(/[\\/]+$/, '')) || String(root);
      label.title = root;
      await tree.listAll(true);
      if (seq !== openSeq) return;
      tree.draw();
      const target = path ?? cv.state.current;
      if (target) files.show(target, path ? line : null);
      else files.showNothing();
      tree.focus();
      clearInterval(checkTimer);
      checkTimer = setInterval(files.check, CHECK_MS);
    },
    hide() {
      files.storeTabs();
      cv.state.open = false;
      element.hidden = true;
      clearInterval(checkTimer);
      files.stopRelist();
    },
    isOpen: () => cv.state.open,
    currentRoot: () => (cv.state.open ? cv.state.root : null),
    touched(path) {
      const { open, root } = cv.state;
      if (!open || !root || relativeTo(root, path, ctx.ignoreCase()) === null) return;
      files.scheduleRelist();
    },
    goToFile: () => find.focus('name'),
    findInFiles: () => find.focus('text'),
  };
}
