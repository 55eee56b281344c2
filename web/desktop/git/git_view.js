// The git view: one repository's history. Branches on the left, the log with filters and a lane graph
// in the middle, the chosen commit's files and message on the right, and a side-by-side diff of one of
// its files across the top, with the blame of a line and the session that made a commit.
import { html, render } from '../../shared/html.js';
import { errorText, isMissingCommand } from '../core/errors.js';
import { shortName } from '../core/paths.js';
import { actionRowHtml, runRepoAction } from './actions.js';
import { renderDiff } from '../core/diff_view.js';
import {
  anyFilter,
  authorLines,
  blameText,
  branchIcon,
  branchTitle,
  branchTree,
  branchesText,
  fileTreeLines,
  findEntry,
  fullDate,
  graphShown,
  graphWidth,
  isLocalCommit,
  laneGraph,
  laneSvg,
  logQuery,
  LOG_PAGE,
  newerCount,
  originText,
  refBadge,
  relativeDate,
} from './history_model.js';
import { countText } from '../core/formats.js';
import { splitBar, wireSplitters } from '../core/splits.js';

const TYPE_DELAY_MS = 350;
const MORE_WITHIN_PX = 400;
const REVIEW_TITLE = 'Claude reviews what is new since the last review: new commits and uncommitted work. Read-only.';
const DATES = [
  ['', 'Date: any'],
  ['1', 'Last 24 hours'],
  ['7', 'Last 7 days'],
  ['30', 'Last 30 days'],
  ['90', 'Last 90 days'],
  ['365', 'Last year'],
];

const MARKUP = html`
<div class="gv-head">
  <span class="gv-title"></span>
  <span class="gv-path muted small"></span>
  <span class="gv-note"></span>
  <span class="gv-actions"></span>
  <span class="gv-tools">
    <button type="button" data-gv="refresh" title="Reload branches and log">⟳ Refresh</button>
    <button type="button" data-gv="close" title="Back to the session (Esc)">✕ Close</button>
  </span>
</div>
<div class="gv-body">
  <div class="gv-diff" hidden>
    <div class="gv-diff-bar">
      <button type="button" data-gv="prev" title="Previous change (Shift+F7)">↑</button>
      <button type="button" data-gv="next" title="Next change (F7)">↓</button>
      <span class="gv-diff-path"></span>
      <span class="gv-diff-count muted"></span>
      <label class="gv-ws"><input type="checkbox" data-gv="ws"> Ignore whitespace</label>
      <button type="button" data-gv="closediff" title="Close the diff">✕</button>
    </div>
    <div class="gv-blame"></div>
    <div class="gv-diff-body" title="Click a line number on the right to see which commit and session wrote that line"></div>
  </div>
  ${splitBar({ cssVar: '--gv-diff', axis: 'y', min: 120, cls: 'gv-diff-split', hidden: true })}
  <div class="gv-main">
    <div class="gv-branches">
      <input class="gv-branch-search" type="search" placeholder="Branch or tag" autocomplete="off" spellcheck="false">
      <div class="gv-tree"></div>
    </div>
    ${splitBar({ cssVar: '--gv-left', min: 120, max: 520 })}
    <div class="gv-logcol">
      <div class="gv-filters">
        <input data-filter="text" type="search" placeholder="Text or hash" autocomplete="off" spellcheck="false">
        <select data-filter="branch"></select>
        <select data-filter="author"></select>
        <select data-filter="sinceDays">${DATES.map(([value, text]) => html`<option value="${value}">${text}</option>`)}</select>
        <input data-filter="paths" type="search" placeholder="Paths" autocomplete="off" spellcheck="false">
      </div>
      <div class="gv-log" tabindex="0"></div>
    </div>
    ${splitBar({ cssVar: '--gv-right', size: 'next', min: 220, max: 1100 })}
    <div class="gv-details">
      <div class="gv-files"></div>
      ${splitBar({ cssVar: '--gv-files', axis: 'y', min: 60 })}
      <div class="gv-info"></div>
    </div>
  </div>
</div>`;

function emptyState(repo) {
  return {
    repo,
    status: null,
    busy: null,
    note: null,
    branches: [],
    authors: [],
    entries: [],
    more: false,
    loading: false,
    logError: null,
    selected: null,
    files: new Map(),
    fileErrors: new Map(),
    details: new Map(),
    origins: new Map(),
    blame: null,
    diffFile: null,
    diff: null,
    diffError: null,
    ignoreWs: false,
    runs: 0,
    run: 0,
  };
}

function button(act, text, title = '') {
  return html`<button type="button" data-gv="${act}"${title ? html` title="${title}"` : ''}>${text}</button>`;
}

function badgesHtml(refs) {
  return (refs ?? [])
    .map((ref) => {
      const badge = refBadge(ref);
      return html`<span class="gv-ref gv-ref-${badge.kind}" title="${badge.title}">${badge.text}</span>`;
    });
}

const isField = (target) => Boolean(target?.closest?.('input, textarea, select'));

// ctx: { doc, invoke, local, close(), log(level, msg), sessionName(id), openSession(id),
//        openTurn(session, turn), workChanged(repo), confirmDialog, openCommitView(repo), startReview(repo),
//        newSession(repo), addActivity(kind, text, cwd), openReword(commit), timers }
export function createGitView(ctx) {
  const { doc } = ctx;
  const timers = ctx.timers ?? globalThis;
  const root = doc.getElementById('gitview');
  root.classList.add('gv-view');
  render(root, MARKUP);
  const part = (selector) => root.querySelector(selector);
  const logBox = part('.gv-log');
  const filesBox = part('.gv-files');
  const infoBox = part('.gv-info');
  const diffPane = part('.gv-diff');
  const diffBody = part('.gv-diff-body');
  const blameBox = part('.gv-blame');
  const filter = (name) => part(`[data-filter="${name}"]`);
  wireSplitters(part('.gv-body'), ctx.local, doc);

  let visible = false;
  let view = emptyState(null);
  let logCounter = 0;
  let typeTimer = null;
  let missingOriginLogged = false;

  const filters = () => ({
    text: filter('text').value,
    author: filter('author').value,
    sinceDays: filter('sinceDays').value,
    paths: filter('paths').value,
    branch: filter('branch').value,
  });
  const anyRemote = () => view.branches.some((branch) => branch.remote);

  // ---- the header

  function renderHead() {
    part('.gv-title').textContent = view.repo ? `⎇ ${shortName(view.repo)}` : '';
    part('.gv-path').textContent = view.repo ?? '';
    const note = part('.gv-note');
    note.className = 'gv-note';
    if (view.busy) {
      note.textContent = `${view.busy}…`;
      note.title = '';
    } else if (view.note) {
      note.textContent = String(view.note.text).split('\n')[0];
      note.title = view.note.text;
      note.classList.add(view.note.ok ? 'ok' : 'err');
    } else {
      note.textContent = '';
      note.title = '';
    }
    const actions = part('.gv-actions');
    render(
      actions,
      view.status
        ? html`${actionRowHtml(view.status, Boolean(view.busy))}${button('review', 'Review', REVIEW_TITLE)}${button('session', '＋ Session', 'Start a Claude session in this repository')}`
        : null,
    );
  }

  // ---- branches and the filter lists

  function branchRowHtml(branch, label, active) {
    const marks = [
      branch.ahead ? html`<span class="gv-ahead" title="${branch.ahead} to push">↑${branch.ahead}</span>` : '',
      branch.behind ? html`<span class="gv-behind" title="${branch.behind} to pull">↓${branch.behind}</span>` : '',
      branch.gone ? html`<span class="gv-gone">gone</span>` : '',
    ];
    return html`<div class="gv-branch${active ? ' active' : ''}" data-branch="${branch.name}" title="${branchTitle(branch)}"><span class="gv-icon">${branchIcon(branch)}</span><span class="gv-bname">${label}</span>${marks}</div>`;
  }

  function renderBranches() {
    const tree = branchTree(view.branches, part('.gv-branch-search').value);
    const active = filter('branch').value;
    const rows = [html`<div class="gv-branch${active === '' ? ' active' : ''}" data-branch="">All branches</div>`];
    if (tree.head) rows.push(html`<div class="gv-branch${active === 'HEAD' ? ' active' : ''}" data-branch="HEAD">HEAD (Current Branch)</div>`);
    rows.push(html`<div class="gv-heading">Local</div>`);
    rows.push(tree.local.length ? tree.local.map((b) => branchRowHtml(b, b.label, active === b.name)) : html`<div class="muted small gv-none">none</div>`);
    if (tree.anyRemote) {
      rows.push(html`<div class="gv-heading">Remote</div>`);
      for (const remote of tree.remotes) {
        rows.push(html`<div class="gv-subheading">${remote.name}</div>`);
        rows.push(remote.branches.map((b) => branchRowHtml(b, b.label, active === b.name)));
      }
    }
    render(part('.gv-tree'), rows);
  }

  function fillSelect(select, options, keep) {
    render(select, options.map(([value, text]) => html`<option value="${value}">${text}</option>`));
    select.value = options.some(([value]) => value === keep) ? keep : '';
  }

  function renderFilterLists() {
    const branch = filter('branch').value;
    fillSelect(filter('branch'), [['', 'Branch: all'], ['HEAD', 'HEAD'], ...view.branches.map((b) => [b.name, b.name])], branch);
    const author = filter('author').value;
    fillSelect(filter('author'), [['', 'User: all'], ...view.authors.map((name) => [name, name])], author);
  }

  // ---- the log

  function logRowsHtml() {
    const shown = graphShown(filters());
    const graph = shown ? laneGraph(view.entries) : null;
    const width = graph ? graphWidth(graph) : 0;
    const now = Date.now();
    return view.entries
      .map((entry, i) => {
        const title = `${entry.subject}${entry.pushed ? '' : '\nNot pushed yet'}`;
        const hash = html`${entry.pushed ? '' : html`<span class="gv-unpushed" aria-label="not pushed">↑</span>`}${entry.short}`;
        return html`<div class="gv-entry${entry.hash === view.selected ? ' sel' : ''}" data-hash="${entry.hash}" title="${title}">
          ${graph ? laneSvg(graph[i], width) : ''}<span class="gv-subject">${entry.subject}</span>${badgesHtml(entry.refs)}<span class="gv-author" title="${entry.email}">${entry.author}</span><span class="gv-short">${hash}</span><span class="gv-date" title="${fullDate(entry.time_ms)}">${relativeDate(entry.time_ms, now)}</span>
        </div>`;
      });
  }

  function renderLog() {
    const scroll = logBox.scrollTop;
    let rows;
    if (view.loading && view.entries.length === 0) rows = html`<div class="muted gv-empty">Loading…</div>`;
    else if (view.logError && view.entries.length === 0) rows = html`<div class="gv-error">${view.logError}</div>`;
    else if (view.entries.length === 0) rows = html`<div class="muted gv-empty">${anyFilter(filters()) ? 'No commits match the filters.' : 'No commits.'}</div>`;
    else rows = html`${logRowsHtml()}${view.more ? html`<div class="muted gv-more">scroll for more…</div>` : ''}`;
    render(logBox, rows);
    logBox.scrollTop = scroll;
  }

  async function loadLog({ append = false } = {}) {
    const repo = view.repo;
    const token = append ? logCounter : ++logCounter;
    const skip = append ? view.entries.length : 0;
    view.loading = true;
    if (!append) {
      view.entries = [];
      view.logError = null;
      view.more = false;
      renderLog();
    }
    try {
      const rows = await ctx.invoke('gv_log', { path: repo, query: logQuery(filters(), skip) });
      if (token !== logCounter || repo !== view.repo) return;
      const page = Array.isArray(rows) ? rows : [];
      view.entries = append ? [...view.entries, ...page] : page;
      view.more = page.length >= LOG_PAGE;
    } catch (error) {
      if (token !== logCounter || repo !== view.repo) return;
      view.logError = errorText(error);
      view.more = false;
    }
    view.loading = false;
    renderLog();
  }

  function loadMoreIfNear() {
    if (view.loading || !view.more) return;
    if (logBox.scrollHeight - logBox.scrollTop - logBox.clientHeight <= MORE_WITHIN_PX) loadLog({ append: true });
  }

  function reloadSoon() {
    if (typeTimer !== null) timers.clearTimeout(typeTimer);
    typeTimer = timers.setTimeout(() => {
      typeTimer = null;
      loadLog();
    }, TYPE_DELAY_MS);
  }

  function reloadNow() {
    if (typeTimer !== null) timers.clearTimeout(typeTimer);
    typeTimer = null;
    renderBranches();
    return loadLog();
  }

  // ---- the chosen commit

  function renderFiles() {
    const hash = view.selected;
    if (!hash) {
      render(filesBox, null);
      return;
    }
    if (view.fileErrors.has(hash)) {
      render(filesBox, html`<div class="gv-error">${view.fileErrors.get(hash)}</div>`);
      return;
    }
    const files = view.files.get(hash);
    if (!files) {
      render(filesBox, html`<div class="muted">Loading…</div>`);
      return;
    }
    if (files.length === 0) {
      render(filesBox, html`<div class="muted">No file changes (merge or empty commit).</div>`);
      return;
    }
    render(
      filesBox,
      fileTreeLines(files).map((line) => {
        if (line.kind === 'top') return html`<div class="gv-tree-top">${line.text}</div>`;
        if (line.kind === 'folder') {
          return html`<div class="gv-folder" style="padding-left:${line.indent}px">📁 ${line.name} <span class="muted">${line.count}</span></div>`;
        }
        const shown = view.diffFile?.path === line.file.path ? ' sel' : '';
        return html`<div class="gv-file s-${line.file.status}${shown}" data-path="${line.file.path}" style="padding-left:${line.indent}px" title="${line.title}">${line.name}</div>`;
      }),
    );
  }

  function originHtml(hash) {
    const origin = view.origins.has(hash) ? view.origins.get(hash) : undefined;
    const text = originText(origin, ctx.sessionName);
    const buttons = [];
    if (origin) {
      buttons.push(html`<button type="button" class="small" data-gv="opensession" data-session="${origin.session}" title="Open that session">Open session</button>`);
      if (origin.turn) {
        buttons.push(html`<button type="button" class="small" data-gv="showturn" data-session="${origin.session}" data-turn="${origin.turn}" title="What that prompt changed">Show that turn</button>`);
      }
    }
    return html`<div class="gv-origin"><span>${text}</span>${buttons}</div>`;
  }

  function renderInfo() {
    const hash = view.selected;
    const detail = hash ? view.details.get(hash) : null;
    if (!detail) {
      render(infoBox, null);
      return;
    }
    const local = isLocalCommit(hash, view.entries, anyRemote());
    const edit = local
      ? button('edit', 'Edit message', "Edit this commit's message (F2)")
      : button('edit', 'View message', 'Already pushed - view the message (F2). Editing it would need a force-push.');
    const branches = detail.branches?.length ? html`<div class="muted small">${branchesText(detail.branches)}</div>` : '';
    render(infoBox, html`<div class="gv-info-tools">${edit}</div>
      <pre class="gv-message">${detail.message}</pre>
      ${originHtml(hash)}
      ${authorLines(detail).map((line) => html`<div class="muted small">${line}</div>`)}
      <div class="gv-refs">${badgesHtml(detail.refs)}</div>
      ${branches}`);
  }

  async function loadOrigin(hash) {
    if (view.origins.has(hash)) return;
    const repo = view.repo;
    let origin = null;
    try {
      origin = (await ctx.invoke('commit_origin', { repo, hash })) ?? null;
    } catch (error) {
      // Until the origin lookup is built, its absence is logged once.
      if (!isMissingCommand(error) || !missingOriginLogged) ctx.log('warn', `commit origin: ${errorText(error)}`);
      if (isMissingCommand(error)) missingOriginLogged = true;
    }
    if (repo !== view.repo) return;
    view.origins.set(hash, origin);
    if (view.selected === hash) renderInfo();
    if (view.blame?.info?.hash === hash) renderBlame();
  }

  function scrollEntryIntoView(hash) {
    const row = [...logBox.querySelectorAll('.gv-entry')].find((node) => node.dataset.hash === hash);
    row?.scrollIntoView?.({ block: 'nearest' });
  }

  async function select(hash) {
    if (!hash) return;
    view.selected = hash;
    for (const row of logBox.querySelectorAll('.gv-entry')) row.classList.toggle('sel', row.dataset.hash === hash);
    scrollEntryIntoView(hash);
    renderFiles();
    renderInfo();
    const repo = view.repo;
    if (!view.files.has(hash) || !view.details.has(hash)) {
      view.fileErrors.delete(hash);
      try {
        const [files, detail] = await Promise.all([
          view.files.has(hash) ? view.files.get(hash) : ctx.invoke('gv_files', { path: repo, hash }),
          view.details.has(hash) ? view.details.get(hash) : ctx.invoke('gv_detail', { path: repo, hash }),
        ]);
        if (repo !== view.repo) return;
        view.files.set(hash, Array.isArray(files) ? files : []);
        view.details.set(hash, detail);
      } catch (error) {
        if (repo !== view.repo) return;
        view.fileErrors.set(hash, errorText(error));
      }
    }
    if (view.selected !== hash) return;
    renderFiles();
    renderInfo();
    loadOrigin(hash);
    followDiff(hash);
  }

  function moveSelection(step) {
    const at = view.entries.findIndex((entry) => entry.hash === view.selected);
    const next = view.entries[at < 0 ? 0 : Math.max(0, Math.min(view.entries.length - 1, at + step))];
    if (next && next.hash !== view.selected) select(next.hash);
    if (step > 0 && at >= view.entries.length - 2) loadMoreIfNear();
  }

  // ---- the diff pane

  // An open diff stays on its path in the newly chosen commit, or closes when that commit lacks it.
  function followDiff(hash) {
    if (!view.diffFile) return;
    const files = view.files.get(hash) ?? [];
    const same = files.find((file) => file.path === view.diffFile.path);
    if (same) openDiff(same);
    else closeDiff();
  }

  function renderDiffPane() {
    const file = view.diffFile;
    diffPane.hidden = !file;
    part('.gv-diff-split').hidden = !file;
    root.classList.toggle('gv-with-diff', Boolean(file));
    if (!file) return;
    part('.gv-diff-path').textContent = file.old_path && file.old_path !== file.path ? `${file.old_path} → ${file.path}` : file.path;
    part('[data-gv="ws"]').checked = view.ignoreWs;
    const count = part('.gv-diff-count');
    if (view.diffError) {
      count.textContent = '';
      render(diffBody, html`<div class="gv-error">${view.diffError}</div>`);
    } else if (!view.diff) {
      count.textContent = '';
      render(diffBody, html`<div class="muted">Loading…</div>`);
    } else {
      const drawn = renderDiff(view.diff, view.diff.base || '(new file)', String(view.selected).slice(0, 8));
      view.runs = drawn.runs;
      count.textContent = view.diff.note ? '' : countText(drawn.runs, 'change');
      render(diffBody, drawn.html);
      if (view.runs) markRun(view.run || 1, false);
    }
    renderBlame();
  }

  function markRun(run, scroll = true) {
    if (!view.runs) return;
    view.run = Math.max(1, Math.min(view.runs, run));
    for (const row of diffBody.querySelectorAll('.dv-row.current')) row.classList.remove('current');
    const row = diffBody.querySelector(`.dv-row[data-run="${view.run}"]`);
    row?.classList.add('current');
    if (scroll) row?.scrollIntoView?.({ block: 'center' });
  }

  async function openDiff(file) {
    const hash = view.selected;
    const repo = view.repo;
    const samePath = view.diffFile?.path === file.path;
    view.diffFile = file;
    view.diff = null;
    view.diffError = null;
    view.run = 0;
    if (!samePath) view.blame = null;
    renderDiffPane();
    renderFiles();
    try {
      const diff = await ctx.invoke('gv_diff', {
        path: repo,
        hash,
        file: file.path,
        oldFile: file.old_path ?? null,
        ignoreWs: view.ignoreWs,
      });
      if (repo !== view.repo || hash !== view.selected || view.diffFile !== file) return;
      view.diff = diff;
    } catch (error) {
      if (repo !== view.repo || hash !== view.selected || view.diffFile !== file) return;
      view.diffError = errorText(error);
    }
    renderDiffPane();
  }

  function closeDiff() {
    view.diffFile = null;
    view.diff = null;
    view.diffError = null;
    view.blame = null;
    renderDiffPane();
    renderFiles();
  }

  // ---- blame of one line

  function renderBlame() {
    const blame = view.blame;
    if (!blame) {
      render(blameBox, null);
      return;
    }
    const close = button('closeblame', '✕', 'Close');
    if (blame.loading) {
      render(blameBox, html`<span>Line ${blame.line}: looking it up...</span>`);
      return;
    }
    if (blame.error) {
      render(blameBox, html`<span class="gv-error">${blame.error}</span>${close}`);
      return;
    }
    const info = blame.info;
    const origin = info.uncommitted ? '' : originHtml(info.hash);
    render(blameBox, html`<span>${blameText(blame.line, info)}</span>${button('showcommit', 'Show commit', 'Select that commit in the log')}${origin}${close}`);
  }

  async function blameLine(line) {
    const repo = view.repo;
    const file = view.diffFile;
    const request = { line, loading: true };
    view.blame = request;
    renderBlame();
    try {
      const info = await ctx.invoke('blame_line', { repo, rev: view.selected, file: file.path, line });
      if (view.blame !== request) return;
      view.blame = { line, info };
      if (!info.uncommitted) loadOrigin(info.hash);
    } catch (error) {
      if (view.blame !== request) return;
      view.blame = { line, error: errorText(error) };
    }
    renderBlame();
  }

  // Selects the blamed commit; one outside the loaded pages is found through the text filter.
  async function showBlamedCommit() {
    const hash = view.blame?.info?.hash;
    if (!hash) return;
    if (!findEntry(view.entries, hash)) {
      filter('text').value = hash.slice(0, 12);
      await reloadNow();
    }
    const entry = findEntry(view.entries, hash);
    if (entry) select(entry.hash);
  }

  // ---- loading the repository

  async function loadBranches() {
    const repo = view.repo;
    try {
      const branches = await ctx.invoke('gv_branches', { path: repo });
      if (repo === view.repo) view.branches = Array.isArray(branches) ? branches : [];
    } catch (error) {
      if (repo === view.repo) view.branches = [];
      ctx.log('warn', `git view branches: ${errorText(error)}`);
    }
  }

  async function loadAuthors() {
    const repo = view.repo;
    try {
      const authors = await ctx.invoke('gv_authors', { path: repo });
      if (repo === view.repo) view.authors = Array.isArray(authors) ? authors : [];
    } catch {
      if (repo === view.repo) view.authors = [];
    }
  }

  async function loadStatus() {
    const repo = view.repo;
    try {
      const rows = await ctx.invoke('git_repos', { roots: [repo] });
      const row = Array.isArray(rows) ? rows[0] : null;
      if (repo === view.repo) view.status = row ? { ...row, path: repo } : null;
    } catch (error) {
      ctx.log('warn', `git view: ${errorText(error)}`);
    }
  }

  async function loadAll({ withAuthors = true } = {}) {
    const repo = view.repo;
    await Promise.all([loadBranches(), withAuthors ? loadAuthors() : null, loadStatus()]);
    if (repo !== view.repo) return;
    renderFilterLists();
    renderBranches();
    renderHead();
    await loadLog();
  }

  function clearCaches() {
    view.files.clear();
    view.fileErrors.clear();
    view.details.clear();
  }

  async function refresh() {
    clearCaches();
    const kept = view.selected;
    await loadAll();
    const entry = findEntry(view.entries, kept) ?? view.entries[0];
    if (entry) select(entry.hash);
  }

  // ---- actions

  async function runAction(action) {
    if (view.busy || !view.status) return;
    const repo = view.repo;
    view.busy = action;
    view.note = null;
    renderHead();
    const note = await runRepoAction(ctx, view.status, action);
    view.busy = null;
    if (repo !== view.repo) return;
    if (note) {
      view.note = note;
      clearCaches();
      renderHead();
      await Promise.all([loadBranches(), loadStatus()]);
      renderFilterLists();
      renderBranches();
      renderHead();
      await loadLog();
      const entry = findEntry(view.entries, view.selected) ?? view.entries[0];
      if (entry) select(entry.hash);
      ctx.workChanged(repo);
    } else {
      renderHead();
    }
  }

  function editMessage() {
    const hash = view.selected;
    const detail = hash ? view.details.get(hash) : null;
    if (!detail) return;
    const repo = view.repo;
    const position = view.entries.findIndex((entry) => entry.hash === hash);
    const local = isLocalCommit(hash, view.entries, anyRemote());
    ctx.openReword({
      path: repo,
      name: shortName(repo),
      hash,
      short: hash.slice(0, 8),
      pushed: !local,
      message: detail.message,
      later: newerCount(hash, view.entries, filters(), anyRemote()),
      onSaved: async () => {
        if (repo !== view.repo) return;
        clearCaches();
        await loadBranches();
        renderFilterLists();
        renderBranches();
        await loadLog();
        const entry = view.entries[position] ?? view.entries[0];
        if (entry) select(entry.hash);
        ctx.workChanged(repo);
      },
    });
  }

  function act(name, target) {
    switch (name) {
      case 'close':
        return ctx.close();
      case 'refresh':
        return refresh();
      case 'fetch':
      case 'pull':
      case 'push':
        return runAction(name);
      case 'commitwin':
        return ctx.openCommitView(view.repo);
      case 'review':
        return ctx.startReview(view.repo);
      case 'session':
        return ctx.newSession(view.repo);
      case 'edit':
        return editMessage();
      case 'opensession':
        return ctx.openSession(target.dataset.session);
      case 'showturn':
        return ctx.openTurn(target.dataset.session, target.dataset.turn);
      case 'prev':
        return markRun(view.run - 1);
      case 'next':
        return markRun(view.run + 1);
      case 'closediff':
        return closeDiff();
      case 'closeblame':
        view.blame = null;
        return renderBlame();
      case 'showcommit':
        return showBlamedCommit();
      default:
        return undefined;
    }
  }

  // ---- events

  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const control = target.closest('button[data-gv]');
    if (control) {
      act(control.dataset.gv, control);
      return;
    }
    const branch = target.closest('.gv-branch[data-branch]');
    if (branch) {
      filter('branch').value = branch.dataset.branch;
      reloadNow();
      return;
    }
    const entry = target.closest('.gv-entry[data-hash]');
    if (entry) {
      select(entry.dataset.hash);
      return;
    }
    const file = target.closest('.gv-file[data-path]');
    if (file) {
      const changed = (view.files.get(view.selected) ?? []).find((f) => f.path === file.dataset.path);
      if (changed) openDiff(changed);
      return;
    }
    const number = target.closest('.dv-no.dv-r');
    if (number && diffBody.contains(number) && /^\d+$/.test(number.textContent.trim())) blameLine(Number(number.textContent.trim()));
  });

  for (const name of ['text', 'paths']) filter(name).addEventListener('input', reloadSoon);
  for (const name of ['text', 'paths', 'author', 'sinceDays', 'branch']) filter(name).addEventListener('change', reloadNow);
  part('.gv-branch-search').addEventListener('input', renderBranches);
  part('[data-gv="ws"]').addEventListener('change', (event) => {
    view.ignoreWs = event.target.checked;
    if (view.diffFile) openDiff(view.diffFile);
  });
  logBox.addEventListener('scroll', loadMoreIfNear);
  logBox.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    moveSelection(event.key === 'ArrowDown' ? 1 : -1);
  });

  // Before the page core's own Escape (on the window): a field keeps its Escape, an open diff closes first.
  doc.addEventListener('keydown', (event) => {
    if (!visible || event.defaultPrevented || doc.querySelector('dialog[open]')) return;
    const inField = isField(event.target);
    if (event.key === 'Escape') {
      if (inField || view.diffFile) event.preventDefault();
      if (!inField && view.diffFile) closeDiff();
    } else if (event.key === 'F7' && view.diffFile) {
      event.preventDefault();
      markRun(view.run + (event.shiftKey ? -1 : 1));
    } else if (event.key === 'F2' && !inField) {
      event.preventDefault();
      editMessage();
    }
  });

  return {
    // `file` (the code view's file) fills the paths box as `paths` does.
    async open({ path, hash = null, paths = null, file = null } = {}) {
      paths = paths ?? file;
      const same = path === view.repo;
      if (!same) {
        view = emptyState(path);
        logCounter++;
        for (const name of ['text', 'paths', 'author', 'sinceDays', 'branch']) filter(name).value = '';
        part('.gv-branch-search').value = '';
        renderDiffPane();
        renderFiles();
        renderInfo();
      }
      if (paths) filter('paths').value = paths;
      visible = true;
      root.hidden = false;
      renderHead();
      renderBranches();
      renderLog();
      if (!same || paths) await loadAll();
      else if (view.entries.length === 0) await loadLog();
      if (path !== view.repo) return;
      const wanted = findEntry(view.entries, hash);
      if (wanted) select(wanted.hash);
      else if (!view.selected && view.entries[0]) select(view.entries[0].hash);
    },
    hide() {
      visible = false;
      root.hidden = true;
    },
    isOpen: () => visible,
    editMessage,
    currentRepo: () => view.repo,
  };
}
