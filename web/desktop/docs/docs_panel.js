// The Docs pane (`pane-docs`): the Markdown files of the sessions' repositories and folders and of
// what the user added, as foldable trees per root, a name filter and the search inside the files.
import { html, render } from '../../shared/html.js';
import { baseName, dirName, formatSize, groupByRoot, splitMatches } from '../../shared/model.js';
import { createLater } from '../core/later.js';
import { shortAge } from '../core/places.js';
import {
  SEARCH_LIMIT,
  addedLogText,
  countText,
  docsScope,
  emptyTreeText,
  filterRoots,
  filterSummary,
  freshness,
  listingFresh,
  markdownPicks,
  moreLinesText,
  newAddedPaths,
  openDirs,
  readFolds,
  rootHoldingAdded,
  rootTitle,
  scopeKey,
  searchSummary,
  searchedText,
  shownRoots,
  takeOffTitle,
  treeOf,
  usedByText,
  withoutRoot,
} from './model.js';

const FOLDS_KEY = 'tb.docs';
const SEARCH_DELAY_MS = 280;
const REFRESH_DELAY_MS = 1500;

function empty(title, line) {
  return html`<div class="list-empty"><div>${title}</div>${line ? html`<div class="muted small">${line}</div>` : ''}</div>`;
}

function marked(text, query) {
  return splitMatches(text, query)
    .map((part, i) => (i % 2 ? html`<mark>${part}</mark>` : part));
}

function folderPart(path) {
  const folder = dirName(path);
  return folder ? html`<span class="muted">${folder}/</span>` : '';
}

function fileButton(env, root, file, depth, withFolder) {
  const classes = ['doc-file'];
  if (env.isOpenDoc(root.root, file.path)) classes.push('on');
  const fresh = freshness(file.modified_ms, env.now);
  const age = fresh
    ? html`<span class="doc-age${fresh.fresh ? ' fresh' : ''}" title="${`Changed ${new Date(file.modified_ms).toLocaleString()}`}">${shortAge(file.modified_ms, env.now)}</span>`
    : '';
  return html`<button type="button" class="${classes.join(' ')}" data-vars="--depth:${depth}" data-root="${root.root}" data-file="${file.path}"
    title="${`${file.path} - ${formatSize(file.size)}`}">${withFolder ? folderPart(file.path) : ''}<span class="doc-name">${baseName(file.path)}</span>${age}</button>`;
}

function treeHtml(env, root, node, open, depth) {
  const parts = [];
  for (const dir of node.dirs) {
    const isOpen = open.includes(dir.path);
    parts.push(html`<button type="button" class="doc-dir" data-vars="--depth:${depth}" data-root="${root.root}" data-dir="${dir.path}">
      <span class="fold">${isOpen ? '▾' : '▸'}</span><span class="doc-name">${dir.name}</span><span class="muted small">${dir.count}</span></button>`);
    if (isOpen) parts.push(treeHtml(env, root, dir, open, depth + 1));
  }
  for (const file of node.files) parts.push(fileButton(env, root, file, depth, false));
  return parts;
}

function rootBody(env, root, files, filtering) {
  if (root.missing) return html`<div class="muted small doc-note">This folder is not there any more.</div>`;
  if (filtering) return files.map((file) => fileButton(env, root, file, 0, true));
  const tree = treeOf(root);
  const body = tree.count === 0 ? html`<div class="muted small doc-note">${emptyTreeText(root)}</div>` : treeHtml(env, root, tree, openDirs(env.state.folds, root, tree), 0);
  const more = root.truncated ? html`<div class="muted small doc-note">More files than can be listed - narrow it with the filter.</div>` : '';
  return html`${body}${more}`;
}

function rootHtml(env, root, files, filtering) {
  const folded = !filtering && env.state.folds.closed.includes(root.root);
  const used = usedByText(root, env.nameOf);
  const takeOff = root.added?.length
    ? html`<button type="button" class="icon-btn doc-off" data-take-off="${root.root}" aria-label="${`Take ${root.name} off the list`}" title="${takeOffTitle(root)}">✕</button>`
    : '';
  return html`<div class="doc-root" data-root-box="${root.root}">
    <div class="doc-head" role="button" tabindex="0" data-head="${root.root}" title="${rootTitle(root, env.nameOf)}">
      <span class="fold">${folded ? '▸' : '▾'}</span><span class="doc-root-name">${root.name}</span>
      <span class="muted small">${files.length}</span><span class="muted small doc-used">${used}</span>${takeOff}
    </div>
    ${folded ? '' : html`<div class="doc-body">${rootBody(env, root, files, filtering)}</div>`}
  </div>`;
}

// The roots with their files, as the filter lets them through.
export function namesHtml(env) {
  const roots = shownRoots(env.state.roots, env.selectedId);
  if (roots.length === 0) {
    return env.state.loading
      ? empty('Looking for Markdown files…')
      : empty(
          'No Markdown files to show.',
          'Open a session in a repository and its README, docs and notes are listed here. Any other folder or file: use ＋ Folder or ＋ File above.',
        );
  }
  const { filter } = env;
  if (!filter.trim()) return roots.map((root) => rootHtml(env, root, root.files ?? [], false));
  const matches = filterRoots(roots, filter);
  if (matches.length === 0) return empty(`No file name matches "${filter.trim()}".`, 'To search inside the files, turn on In text.');
  const count = matches.reduce((sum, entry) => sum + entry.files.length, 0);
  return html`${matches.map((entry) => rootHtml(env, entry.root, entry.files, true))}<div class="muted small doc-note">${filterSummary(count)}</div>`;
}

function hitsHtml(env, file, text) {
  const rootText = file.root;
  const pathText = file.path;
  const parts = [html`<button type="button" class="doc-file${env.isOpenDoc(file.root, file.path) ? ' on' : ''}" data-root="${rootText}" data-file="${pathText}" data-find="${text}">
    ${folderPart(file.path)}<span class="doc-name">${baseName(file.path)}</span><span class="muted small" title="Lines that hold it">${file.total}</span></button>`];
  for (const hit of file.hits ?? []) {
    parts.push(html`<button type="button" class="doc-hit" data-root="${rootText}" data-file="${pathText}" data-find="${text}" data-line="${hit.text}">
      <span class="muted small" title="Line ${hit.line}">${hit.line}</span><span>${marked(hit.snippet, text)}</span></button>`);
  }
  const more = file.total - (file.hits ?? []).length;
  if (more > 0) parts.push(html`<div class="muted small doc-note">${moreLinesText(more)}</div>`);
  return parts;
}

// What the search inside the files found for the query.
export function textHtml(env) {
  const { state, text } = env;
  if (text.length < 2) return empty('Type two letters or more.', 'The text of every Markdown file listed in this panel is searched.');
  if (state.error?.query === text) return empty(`The search failed: ${state.error.text}`);
  if (state.answer?.query !== text) return empty('Searching…');
  const result = state.answer.result;
  if (result.files.length === 0) return empty(`No Markdown file holds "${text}".`, searchedText(result.searched));
  const groups = groupByRoot(result.files)
    .map(
      (group) => html`<div class="doc-root"><div class="doc-head" title="${group.root}"><span class="doc-root-name">${group.name}</span>
        <span class="muted small">${countText(group.files.length, 'file')}</span></div>
        <div class="doc-body">${group.files.map((file) => hitsHtml(env, file, text))}</div></div>`,
    );
  return html`${groups}<div class="muted small doc-note">${searchSummary(result)}</div>`;
}

// ctx: doc, call, log, local {get, set}, timers, now(), sessions() [{id, cwd, name}], selectedId(),
// currentDoc() {root, path} | null, openDoc(root, path, find), visible(), added(), setAdded(list),
// pick('folder' | 'files') -> [paths].
export function createDocsPanel(ctx) {
  const { doc } = ctx;
  const pane = doc.getElementById('pane-docs');
  render(pane, html`<div class="docs-bar">
      <input id="docFilter" class="filter" type="text" placeholder="Filter Markdown files" spellcheck="false" autocomplete="off">
      <button id="docMode" type="button" aria-pressed="false" title="Search inside the Markdown files instead of filtering their names">In text</button>
    </div>
    <div id="docList" class="docs-list"></div>`);
  const box = doc.getElementById('docFilter');
  const mode = doc.getElementById('docMode');
  const list = doc.getElementById('docList');

  const state = {
    roots: [],
    loading: false,
    last: null, // {at, key}
    inText: false,
    answer: null, // {query, result}
    error: null, // {query, text}
    folds: readFolds(ctx.local.get(FOLDS_KEY, null)),
  };
  let searchSeq = 0;
  let searchTimer = null;
  // Every finished turn asks for it: the one timer moves.
  const refresh = createLater(ctx.timers, () => {
    if (ctx.visible()) load(false);
  });

  const nameOf = (id) => ctx.sessions().find((s) => s.id === id)?.name ?? String(id).slice(0, 8);
  const saveFolds = () => ctx.local.set(FOLDS_KEY, state.folds);
  const scope = () => docsScope(ctx.sessions(), ctx.added());
  const query = () => box.value.trim();

  async function load(force = false) {
    const current = scope();
    const key = scopeKey(current);
    if (!force && listingFresh(state.last, key, ctx.now())) {
      draw();
      return;
    }
    state.loading = true;
    draw();
    try {
      state.roots =
        current.sessions.length === 0 && current.added.length === 0 ? [] : await ctx.call('docs_list', current);
      state.last = { at: ctx.now(), key };
    } catch (error) {
      ctx.log('warn', `docs: ${error}`);
    } finally {
      state.loading = false;
      draw();
    }
  }

  function refreshSoon() {
    state.last = null;
    refresh.soon(REFRESH_DELAY_MS);
  }

  function search(text, limit) {
    return ctx.call('docs_search', { ...scope(), query: text, limit });
  }

  async function runSearch() {
    const text = query();
    const seq = ++searchSeq;
    if (text.length < 2) {
      draw();
      return;
    }
    try {
      const result = await search(text, SEARCH_LIMIT);
      if (seq !== searchSeq) return;
      state.answer = { query: text, result };
      state.error = null;
    } catch (error) {
      if (seq !== searchSeq) return;
      state.error = { query: text, text: String(error) };
      ctx.log('warn', `docs search: ${error}`);
    }
    draw();
  }

  function searchSoon() {
    if (searchTimer !== null) ctx.timers.clearTimeout(searchTimer);
    searchTimer = ctx.timers.setTimeout(() => {
      searchTimer = null;
      runSearch();
    }, SEARCH_DELAY_MS);
    draw();
  }

  // What the drawing needs to know.
  function drawingEnv() {
    const open = ctx.currentDoc();
    return {
      state,
      now: ctx.now(),
      nameOf,
      filter: box.value,
      text: query(),
      selectedId: ctx.selectedId(),
      isOpenDoc: (root, path) => Boolean(open && open.root === root && open.path === path),
    };
  }

  function draw() {
    const env = drawingEnv();
    render(list, state.inText ? textHtml(env) : namesHtml(env));
  }

  const { addByHand } = wireDocsPanel({ ctx, state, pane, box, mode, list, draw, load, runSearch, searchSoon, saveFolds });

  return {
    load,
    refreshSoon,
    render: draw,
    search,
    repoName(root) {
      return state.roots.find((r) => r.root === root)?.name ?? (String(root).replace(/\/+$/, '').split('/').pop() || String(root));
    },
    files() {
      return state.roots.flatMap((root) => (root.files ?? []).map((file) => ({ root: root.root, name: root.name, path: file.path })));
    },
    actions() {
      return html`<button type="button" class="icon-btn" data-pa="docs-folder" title="List the Markdown files of a folder that is not shown here">＋ Folder</button>
        <button type="button" class="icon-btn" data-pa="docs-file" title="Add single Markdown files to the list">＋ File</button>
        <button type="button" class="icon-btn" data-pa="docs-refresh" title="Look for Markdown files again">⟳</button>`;
    },
    onAction(key) {
      if (key === 'docs-folder') addByHand('folder');
      else if (key === 'docs-file') addByHand('files');
      else if (key === 'docs-refresh') {
        load(true);
        if (state.inText) runSearch();
      } else return false;
      return true;
    },
  };
}

// The panel's actions: the mode, the folds, adding folders and files by hand and taking them off,
// and the clicks on its list.
function wireDocsPanel({ ctx, state, pane, box, mode, list, draw, load, runSearch, searchSoon, saveFolds }) {
  function setMode(inText) {
    state.inText = inText;
    mode.setAttribute('aria-pressed', String(inText));
    mode.classList.toggle('on', inText);
    box.placeholder = inText ? 'Search inside the Markdown files' : 'Filter Markdown files';
    box.focus();
    if (inText) runSearch();
    else draw();
  }

  function unfold(root) {
    state.folds.closed = state.folds.closed.filter((other) => other !== root.root);
    saveFolds();
  }

  async function addByHand(kind) {
    let picked = await ctx.pick(kind);
    if (kind === 'files') picked = markdownPicks(picked);
    if (picked.length === 0) return;
    const fresh = newAddedPaths(ctx.added(), picked);
    if (fresh.length > 0) ctx.setAdded([...ctx.added(), ...fresh]);
    ctx.log('info', addedLogText(kind === 'folder' ? 'folder' : 'file', picked.length));
    await load(true);
    const root = rootHoldingAdded(state.roots, picked[0]);
    if (!root) return;
    unfold(root);
    draw();
    const relative = root.files?.find((file) => `${root.root.replace(/\/+$/, '')}/${file.path}` === picked[0]);
    if (kind === 'files' && picked.length === 1 && relative) ctx.openDoc(root.root, relative.path);
    else [...list.querySelectorAll('[data-root-box]')].find((el) => el.dataset.rootBox === root.root)?.scrollIntoView({ block: 'nearest' });
  }

  function takeOff(rootPath) {
    const root = state.roots.find((r) => r.root === rootPath);
    if (!root) return;
    ctx.setAdded(withoutRoot(ctx.added(), root));
    load(true);
  }

  function toggleRoot(rootPath) {
    const closed = state.folds.closed;
    state.folds.closed = closed.includes(rootPath) ? closed.filter((r) => r !== rootPath) : [...closed, rootPath];
    saveFolds();
    draw();
  }

  function toggleDir(rootPath, dirPath) {
    const root = state.roots.find((r) => r.root === rootPath);
    if (!root) return;
    const open = openDirs(state.folds, root, treeOf(root));
    state.folds.dirs[rootPath] = open.includes(dirPath) ? open.filter((p) => p !== dirPath) : [...open, dirPath];
    saveFolds();
    draw();
  }

  pane.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const off = target?.closest('[data-take-off]');
    if (off) {
      event.stopPropagation();
      takeOff(off.dataset.takeOff);
      return;
    }
    const head = target?.closest('[data-head]');
    if (head && !state.inText && !box.value.trim()) return toggleRoot(head.dataset.head);
    const dir = target?.closest('[data-dir]');
    if (dir) return toggleDir(dir.dataset.root, dir.dataset.dir);
    const file = target?.closest('[data-file]');
    if (!file) return;
    const find = file.dataset.find ? { query: file.dataset.find } : undefined;
    if (find && file.dataset.line !== undefined) find.line = file.dataset.line;
    ctx.openDoc(file.dataset.root, file.dataset.file, find);
  });
  box.addEventListener('input', () => (state.inText ? searchSoon() : draw()));
  mode.addEventListener('click', () => setMode(!state.inText));
  return { addByHand };
}
