// The git view: one repository's history. Branches on the left, the log with filters and a lane graph
// in the middle, the chosen commit's files and message on the right, and a side-by-side diff of one of
// its files across the top, with the blame of a line and the session that made a commit. This module
// owns the view's state and turns its events into commands; view.js draws, model.js decides.
import { render } from '../../../shared/html.js';
import { renderDiff } from '../../core/diff_view.js';
import { errorText, isMissingCommand } from '../../core/errors.js';
import { countText } from '../../core/formats.js';
import { mountFullView } from '../../core/full_view.js';
import { shortName } from '../../core/paths.js';
import { wireActionRow } from '../actions.js';
import { emptyState, findEntry, isLocalCommit, logQuery, LOG_PAGE, newerCount } from './model.js';
import {
  LOADING,
  MARKUP,
  actionsHtml,
  blameHtml,
  branchesHtml,
  diffPathText,
  errorHtml,
  filesHtml,
  infoHtml,
  logHtml,
  optionsHtml,
} from './view.js';

const TYPE_DELAY_MS = 350;
const MORE_WITHIN_PX = 400;
const FILTERS = ['text', 'paths', 'author', 'sinceDays', 'branch'];

const isField = (target) => Boolean(target?.closest?.('input, textarea, select'));

// Drawing the parts of the view from `gv.state`.
function createDrawing(gv) {
  const { part, ctx } = gv;
  const nameOf = (id) => ctx.sessionName(id);

  function head() {
    const view = gv.state;
    part('.gv-title').textContent = view.repo ? `⎇ ${shortName(view.repo)}` : '';
    part('.gv-path').textContent = view.repo ?? '';
    const note = part('.gv-note');
    const shown = view.busy ? { text: `${view.busy}…`, title: '' } : view.note ? { text: String(view.note.text).split('\n')[0], title: view.note.text } : { text: '', title: '' };
    note.className = `gv-note${!view.busy && view.note ? (view.note.ok ? ' ok' : ' err') : ''}`;
    note.textContent = shown.text;
    note.title = shown.title;
    render(part('.gv-actions'), actionsHtml(view));
  }

  function fillSelect(select, options) {
    const keep = select.value;
    render(select, optionsHtml(options));
    select.value = options.some(([value]) => value === keep) ? keep : '';
  }

  function filterLists() {
    const view = gv.state;
    fillSelect(gv.filter('branch'), [['', 'Branch: all'], ['HEAD', 'HEAD'], ...view.branches.map((b) => [b.name, b.name])]);
    fillSelect(gv.filter('author'), [['', 'User: all'], ...view.authors.map((name) => [name, name])]);
  }

  function log() {
    const box = part('.gv-log');
    const scroll = box.scrollTop;
    render(box, logHtml(gv.state, gv.filters(), Date.now()));
    box.scrollTop = scroll;
  }

  // The current change of the diff, marked and (unless told not to) scrolled to.
  function markRun(run, scroll = true) {
    const view = gv.state;
    if (!view.runs) return;
    view.run = Math.max(1, Math.min(view.runs, run));
    const body = part('.gv-diff-body');
    for (const row of body.querySelectorAll('.dv-row.current')) row.classList.remove('current');
    const row = body.querySelector(`.dv-row[data-run="${view.run}"]`);
    row?.classList.add('current');
    if (scroll) row?.scrollIntoView?.({ block: 'center' });
  }

  const blame = () => render(part('.gv-blame'), blameHtml(gv.state, nameOf));

  function diffBody(view) {
    if (view.diffError) return { count: '', body: errorHtml(view.diffError) };
    if (!view.diff) return { count: '', body: LOADING };
    const drawn = renderDiff(view.diff, view.diff.base || '(new file)', String(view.selected).slice(0, 8));
    view.runs = drawn.runs;
    return { count: view.diff.note ? '' : countText(drawn.runs, 'change'), body: drawn.html };
  }

  function diff() {
    const view = gv.state;
    const file = view.diffFile;
    part('.gv-diff').hidden = !file;
    part('.gv-diff-split').hidden = !file;
    gv.root.classList.toggle('gv-with-diff', Boolean(file));
    if (!file) return;
    part('.gv-diff-path').textContent = diffPathText(file);
    part('[data-gv="ws"]').checked = view.ignoreWs;
    const { count, body } = diffBody(view);
    part('.gv-diff-count').textContent = count;
    render(part('.gv-diff-body'), body);
    if (view.diff && view.runs) markRun(view.run || 1, false);
    blame();
  }

  return {
    head,
    filterLists,
    log,
    markRun,
    blame,
    diff,
    branches: () => render(part('.gv-tree'), branchesHtml(gv.state.branches, part('.gv-branch-search').value, gv.filter('branch').value)),
    files: () => render(part('.gv-files'), filesHtml(gv.state)),
    info: () => render(part('.gv-info'), infoHtml(gv.state, nameOf, gv.anyRemote())),
  };
}

// The diff of one file of the chosen commit, and the blame of one of its lines.
function createDiffPart(gv, draw) {
  const { ctx } = gv;

  async function open(file) {
    const view = gv.state;
    const { selected: hash, repo } = view;
    if (view.diffFile?.path !== file.path) view.blame = null;
    Object.assign(view, { diffFile: file, diff: null, diffError: null, run: 0 });
    draw.diff();
    draw.files();
    const current = () => repo === gv.state.repo && hash === gv.state.selected && gv.state.diffFile === file;
    try {
      const diff = await ctx.invoke('gv_diff', { path: repo, hash, file: file.path, oldFile: file.old_path ?? null, ignoreWs: view.ignoreWs });
      if (!current()) return;
      view.diff = diff;
    } catch (error) {
      if (!current()) return;
      view.diffError = errorText(error);
    }
    draw.diff();
  }

  function close() {
    Object.assign(gv.state, { diffFile: null, diff: null, diffError: null, blame: null });
    draw.diff();
    draw.files();
  }

  // An open diff stays on its path in the newly chosen commit, or closes when that commit lacks it.
  function follow(hash) {
    const view = gv.state;
    if (!view.diffFile) return;
    const same = (view.files.get(hash) ?? []).find((file) => file.path === view.diffFile.path);
    if (same) open(same);
    else close();
  }

  async function blameLine(line, loadOrigin) {
    const view = gv.state;
    const request = { line, loading: true };
    view.blame = request;
    draw.blame();
    try {
      const info = await ctx.invoke('blame_line', { repo: view.repo, rev: view.selected, file: view.diffFile.path, line });
      if (gv.state.blame !== request) return;
      view.blame = { line, info };
      if (!info.uncommitted) loadOrigin(info.hash);
    } catch (error) {
      if (gv.state.blame !== request) return;
      view.blame = { line, error: errorText(error) };
    }
    draw.blame();
  }

  return { open, close, follow, blameLine };
}

// The log: its pages, reloading as the filters change, the chosen commit and what it holds.
function createLogPart(gv, draw, diff) {
  const { ctx, timers } = gv;
  let counter = 0;
  let typeTimer = null;
  let missingOriginLogged = false;

  async function load({ append = false } = {}) {
    const view = gv.state;
    const repo = view.repo;
    const token = append ? counter : ++counter;
    const current = () => token === counter && repo === gv.state.repo;
    view.loading = true;
    if (!append) {
      Object.assign(view, { entries: [], logError: null, more: false });
      draw.log();
    }
    try {
      const rows = await ctx.invoke('gv_log', { path: repo, query: logQuery(gv.filters(), append ? view.entries.length : 0) });
      if (!current()) return;
      const page = Array.isArray(rows) ? rows : [];
      view.entries = append ? [...view.entries, ...page] : page;
      view.more = page.length >= LOG_PAGE;
    } catch (error) {
      if (!current()) return;
      Object.assign(view, { logError: errorText(error), more: false });
    }
    view.loading = false;
    draw.log();
  }

  function loadMoreIfNear() {
    const box = gv.part('.gv-log');
    if (gv.state.loading || !gv.state.more) return;
    if (box.scrollHeight - box.scrollTop - box.clientHeight <= MORE_WITHIN_PX) load({ append: true });
  }

  function stopTyping() {
    if (typeTimer !== null) timers.clearTimeout(typeTimer);
    typeTimer = null;
  }

  function reloadSoon() {
    stopTyping();
    typeTimer = timers.setTimeout(() => {
      typeTimer = null;
      load();
    }, TYPE_DELAY_MS);
  }

  function reloadNow() {
    stopTyping();
    draw.branches();
    return load();
  }

  async function loadOrigin(hash) {
    const view = gv.state;
    if (view.origins.has(hash)) return;
    let origin = null;
    try {
      origin = (await ctx.invoke('commit_origin', { repo: view.repo, hash })) ?? null;
    } catch (error) {
      // Until the origin lookup is built, its absence is logged once.
      if (!isMissingCommand(error) || !missingOriginLogged) ctx.log('warn', `commit origin: ${errorText(error)}`);
      if (isMissingCommand(error)) missingOriginLogged = true;
    }
    if (view !== gv.state) return;
    view.origins.set(hash, origin);
    if (view.selected === hash) draw.info();
    if (view.blame?.info?.hash === hash) draw.blame();
  }

  // The files and the message of commit `hash`, unless known.
  async function loadCommit(view, hash) {
    if (view.files.has(hash) && view.details.has(hash)) return;
    view.fileErrors.delete(hash);
    const { repo } = view;
    try {
      const [files, detail] = await Promise.all([
        view.files.has(hash) ? view.files.get(hash) : ctx.invoke('gv_files', { path: repo, hash }),
        view.details.has(hash) ? view.details.get(hash) : ctx.invoke('gv_detail', { path: repo, hash }),
      ]);
      view.files.set(hash, Array.isArray(files) ? files : []);
      view.details.set(hash, detail);
    } catch (error) {
      view.fileErrors.set(hash, errorText(error));
    }
  }

  async function select(hash) {
    if (!hash) return;
    const view = gv.state;
    view.selected = hash;
    const box = gv.part('.gv-log');
    for (const row of box.querySelectorAll('.gv-entry')) row.classList.toggle('sel', row.dataset.hash === hash);
    [...box.querySelectorAll('.gv-entry')].find((node) => node.dataset.hash === hash)?.scrollIntoView?.({ block: 'nearest' });
    draw.files();
    draw.info();
    await loadCommit(view, hash);
    if (view !== gv.state || view.selected !== hash) return;
    draw.files();
    draw.info();
    loadOrigin(hash);
    diff.follow(hash);
  }

  function moveSelection(step) {
    const { entries, selected } = gv.state;
    const at = entries.findIndex((entry) => entry.hash === selected);
    const next = entries[at < 0 ? 0 : Math.max(0, Math.min(entries.length - 1, at + step))];
    if (next && next.hash !== selected) select(next.hash);
    if (step > 0 && at >= entries.length - 2) loadMoreIfNear();
  }

  // Selects `hash`, else the first commit.
  function selectKept(hash) {
    const entry = findEntry(gv.state.entries, hash) ?? gv.state.entries[0];
    if (entry) select(entry.hash);
  }

  return { load, loadMoreIfNear, reloadSoon, reloadNow, loadOrigin, select, moveSelection, selectKept, forget: () => counter++ };
}

// Reading the repository (branches, authors, status) and acting on it.
function createRepoPart(gv, draw, log) {
  const { ctx } = gv;

  // Reads `command` into `key` of the state; [] when it fails (logged as `what` unless quiet).
  async function read(key, command, args, what) {
    const view = gv.state;
    try {
      const rows = await ctx.invoke(command, args);
      view[key] = Array.isArray(rows) ? rows : [];
    } catch (error) {
      view[key] = [];
      if (what) ctx.log('warn', `${what}: ${errorText(error)}`);
    }
  }

  const loadBranches = () => read('branches', 'gv_branches', { path: gv.state.repo }, 'git view branches');
  const loadAuthors = () => read('authors', 'gv_authors', { path: gv.state.repo }, null);

  async function loadStatus() {
    const view = gv.state;
    try {
      const rows = await ctx.invoke('git_repos', { roots: [view.repo] });
      const row = Array.isArray(rows) ? rows[0] : null;
      view.status = row ? { ...row, path: view.repo } : null;
    } catch (error) {
      ctx.log('warn', `git view: ${errorText(error)}`);
    }
  }

  async function loadAll({ withAuthors = true } = {}) {
    const view = gv.state;
    await Promise.all([loadBranches(), withAuthors ? loadAuthors() : null, loadStatus()]);
    if (view !== gv.state) return;
    draw.filterLists();
    draw.branches();
    draw.head();
    await log.load();
  }

  function clearCaches() {
    gv.state.files.clear();
    gv.state.fileErrors.clear();
    gv.state.details.clear();
  }

  async function refresh() {
    clearCaches();
    const kept = gv.state.selected;
    await loadAll();
    log.selectKept(kept);
  }

  // What changed the repository (an action, a new message): the caches go, the lists are read again.
  async function afterChange(withStatus, keep) {
    const view = gv.state;
    clearCaches();
    await Promise.all([loadBranches(), withStatus ? loadStatus() : null]);
    draw.filterLists();
    draw.branches();
    draw.head();
    await log.load();
    if (view === gv.state) log.selectKept(keep());
    ctx.workChanged(view.repo);
  }

  // The head's action row: the note and the busy mark of its runs; after one, everything is read again.
  const actionRow = {
    repoOf: () => gv.state.status,
    busy: () => Boolean(gv.state.busy),
    started(_repo, action) {
      const view = gv.state;
      Object.assign(view, { busy: action, note: null });
      draw.head();
      return (note) => {
        view.busy = null;
        if (view !== gv.state) return undefined;
        view.note = note;
        draw.head();
        return note ? afterChange(true, () => gv.state.selected) : undefined;
      };
    },
  };

  function editMessage() {
    const view = gv.state;
    const hash = view.selected;
    const detail = hash ? view.details.get(hash) : null;
    if (!detail) return;
    const position = view.entries.findIndex((entry) => entry.hash === hash);
    ctx.openReword({
      path: view.repo,
      name: shortName(view.repo),
      hash,
      short: hash.slice(0, 8),
      pushed: !isLocalCommit(hash, view.entries, gv.anyRemote()),
      message: detail.message,
      later: newerCount(hash, view.entries, gv.filters(), gv.anyRemote()),
      onSaved: async () => {
        if (view !== gv.state) return;
        await afterChange(false, () => gv.state.entries[position]?.hash);
      },
    });
  }

  return { loadAll, refresh, actionRow, editMessage };
}

// ctx: { doc, invoke, local, close(), log(level, msg), sessionName(id), openSession(id),
//        openTurn(session, turn), workChanged(repo), confirmDialog, openCommitView(repo), startReview(repo),
//        newSession(repo), addActivity(kind, text, cwd), openReword(commit), timers }
export function createGitView(ctx) {
  const mounted = mountFullView({ doc: ctx.doc, id: 'gitview', className: 'gv-view', markup: MARKUP, local: ctx.local, splits: '.gv-body' });
  const { part } = mounted;
  const filter = (name) => part(`[data-filter="${name}"]`);
  const gv = {
    ctx,
    part,
    root: mounted.root,
    timers: ctx.timers ?? globalThis,
    state: emptyState(null),
    filter,
    filters: () => ({ text: filter('text').value, author: filter('author').value, sinceDays: filter('sinceDays').value, paths: filter('paths').value, branch: filter('branch').value }),
    anyRemote: () => gv.state.branches.some((branch) => branch.remote),
  };
  const draw = createDrawing(gv);
  const diff = createDiffPart(gv, draw);
  const log = createLogPart(gv, draw, diff);
  const repo = createRepoPart(gv, draw, log);

  // Selects the blamed commit; one outside the loaded pages is found through the text filter.
  async function showBlamedCommit() {
    const hash = gv.state.blame?.info?.hash;
    if (!hash) return;
    if (!findEntry(gv.state.entries, hash)) {
      filter('text').value = hash.slice(0, 12);
      await log.reloadNow();
    }
    const entry = findEntry(gv.state.entries, hash);
    if (entry) log.select(entry.hash);
  }

  wireGitView(gv, { draw, diff, log, repo, showBlamedCommit, isOpen: mounted.isOpen });

  return {
    // `file` (the code view's file) fills the paths box as `paths` does.
    async open({ path, hash = null, paths = null, file = null } = {}) {
      paths = paths ?? file;
      const same = path === gv.state.repo;
      if (!same) {
        gv.state = emptyState(path);
        log.forget();
        for (const name of FILTERS) filter(name).value = '';
        part('.gv-branch-search').value = '';
        draw.diff();
        draw.files();
        draw.info();
      }
      if (paths) filter('paths').value = paths;
      mounted.show();
      draw.head();
      draw.branches();
      draw.log();
      if (!same || paths) await repo.loadAll();
      else if (gv.state.entries.length === 0) await log.load();
      if (path !== gv.state.repo) return;
      const wanted = findEntry(gv.state.entries, hash);
      if (wanted) log.select(wanted.hash);
      else if (!gv.state.selected && gv.state.entries[0]) log.select(gv.state.entries[0].hash);
    },
    hide: mounted.hide,
    isOpen: mounted.isOpen,
    editMessage: repo.editMessage,
    currentRepo: () => gv.state.repo,
  };
}

// The view's events: its buttons, rows, filters and keys.
function wireGitView(gv, { draw, diff, log, repo, showBlamedCommit, isOpen }) {
  const { ctx, part, root } = gv;
  const doc = ctx.doc;
  const actions = {
    close: () => ctx.close(),
    refresh: () => repo.refresh(),
    review: () => ctx.startReview(gv.state.repo),
    session: () => ctx.newSession(gv.state.repo),
    edit: () => repo.editMessage(),
    opensession: (target) => ctx.openSession(target.dataset.session),
    showturn: (target) => ctx.openTurn(target.dataset.session, target.dataset.turn),
    prev: () => draw.markRun(gv.state.run - 1),
    next: () => draw.markRun(gv.state.run + 1),
    closediff: () => diff.close(),
    closeblame: () => {
      gv.state.blame = null;
      draw.blame();
    },
    showcommit: showBlamedCommit,
  };

  // A row of the branches, the log or the files, or a line number of the diff.
  function onRow(target) {
    const branch = target.closest('.gv-branch[data-branch]');
    if (branch) {
      gv.filter('branch').value = branch.dataset.branch;
      return log.reloadNow();
    }
    const entry = target.closest('.gv-entry[data-hash]');
    if (entry) return log.select(entry.dataset.hash);
    const file = target.closest('.gv-file[data-path]');
    if (file) {
      const changed = (gv.state.files.get(gv.state.selected) ?? []).find((f) => f.path === file.dataset.path);
      return changed ? diff.open(changed) : undefined;
    }
    const number = target.closest('.dv-no.dv-r');
    if (number && part('.gv-diff-body').contains(number) && /^\d+$/.test(number.textContent.trim())) {
      diff.blameLine(Number(number.textContent.trim()), log.loadOrigin);
    }
    return undefined;
  }

  wireActionRow(part('.gv-actions'), ctx, repo.actionRow);
  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const control = target.closest('button[data-gv]');
    if (control) actions[control.dataset.gv]?.(control);
    else onRow(target);
  });
  for (const name of ['text', 'paths']) gv.filter(name).addEventListener('input', log.reloadSoon);
  for (const name of FILTERS) gv.filter(name).addEventListener('change', log.reloadNow);
  part('.gv-branch-search').addEventListener('input', draw.branches);
  part('[data-gv="ws"]').addEventListener('change', (event) => {
    gv.state.ignoreWs = event.target.checked;
    if (gv.state.diffFile) diff.open(gv.state.diffFile);
  });
  const logBox = part('.gv-log');
  logBox.addEventListener('scroll', log.loadMoreIfNear);
  logBox.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    log.moveSelection(event.key === 'ArrowDown' ? 1 : -1);
  });

  // Before the page core's own Escape (on the window): a field keeps its Escape, an open diff closes first.
  doc.addEventListener('keydown', (event) => {
    if (!isOpen() || event.defaultPrevented || doc.querySelector('dialog[open]')) return;
    const inField = isField(event.target);
    if (event.key === 'Escape') {
      if (inField || gv.state.diffFile) event.preventDefault();
      if (!inField && gv.state.diffFile) diff.close();
    } else if (event.key === 'F7' && gv.state.diffFile) {
      event.preventDefault();
      draw.markRun(gv.state.run + (event.shiftKey ? -1 : 1));
    } else if (event.key === 'F2' && !inField) {
      event.preventDefault();
      repo.editMessage();
    }
  });
}
