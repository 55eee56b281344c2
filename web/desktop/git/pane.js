// The Git pane of the side panel: every repository under the workspace roots, each opening in place
// to a small workbench (actions, changed files to tick, a commit box, the newest commits).
import { html, render } from '../../shared/html.js';
import { keyText, primaryKey, timeAgo } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import { isAtOrInside, pathKey, shortName, splitPath } from '../core/paths.js';
import { actionRowHtml, runRepoAction } from './actions.js';
import { commitDrafts } from './drafts.js';
import { commitMessage, commitReadiness, fileGroups, fileLetter, fileTitle, groupTick, limitRows, operationNote, stagingState, visibleRepos } from './model.js';
import { countText } from '../core/formats.js';

const SCAN_REUSE_MS = 30000;
const REFRESH_DELAY_MS = 2000;
const LOG_COUNT = 25;

const GROUP_TICK_TITLES = { changes: 'Include every changed file', untracked: 'Add every new file to git and include it' };

const samePathKey = (a, b) => pathKey(a) === pathKey(b);

function firstLine(text) {
  return String(text ?? '').split('\n')[0];
}

function tickBox(state, extra) {
  const checked = state.checked ? ' checked' : '';
  const mixed = state.mixed ? html` data-mixed="1"` : '';
  return html`<input type="checkbox"${checked}${mixed} ${extra}>`;
}

// ctx: { doc, invoke, roots(), sessions(), rootOf(path), selectSession(id), newSession(path),
//        openGitView(path, hash), openCode(path), openCommitView(path, file), startReview(path),
//        confirmDialog, addActivity(kind, text, cwd), workChanged(path), isVisible(), log(level, msg),
//        newestFirst, onSortChange(), openReword(commit), timers }
export function createGitPane(ctx) {
  const timers = ctx.timers ?? globalThis;
  const { doc } = ctx;
  const state = {
    repos: [],
    commits: new Map(),
    status: new Map(),
    busy: new Map(),
    notes: new Map(),
    open: new Set(),
    showAll: new Set(),
    newestFirst: ctx.newestFirst !== false,
    lastScan: 0,
    scanning: false,
    error: null,
  };
  let refreshTimer = null;

  const pane = doc.getElementById('pane-git');
  render(
    pane,
    html`<input id="gitFilter" class="filter" type="search" placeholder="Filter repos" autocomplete="off" spellcheck="false"><div id="gitList" class="list git-list"></div>`,
  );
  const filter = doc.getElementById('gitFilter');
  const list = doc.getElementById('gitList');

  const repoAt = (path) => state.repos.find((repo) => repo.path === path);

  // ---- rendering

  function liveHere(path) {
    return ctx.sessions().some((record) => record.running && isAtOrInside(record.cwd, path));
  }

  function headHtml(repo) {
    const badges = [];
    if (repo.ahead) badges.push(html`<span class="git-ahead" title="${countText(repo.ahead, 'commit')} to push">↑${repo.ahead}</span>`);
    if (repo.behind) badges.push(html`<span class="git-behind" title="${countText(repo.behind, 'commit')} to pull">↓${repo.behind}</span>`);
    if (repo.changes) {
      badges.push(html`<span class="git-changes" title="${countText(repo.changes, 'changed file')} - open the repository to see and commit them">●${repo.changes}</span>`);
    }
    const rootName = shortName(ctx.rootOf(repo.path));
    const sub = repo.error ?? repo.last_commit?.subject ?? 'no commits yet';
    const where = rootName && rootName !== repo.name ? ` · ${rootName}` : '';
    const age = repo.last_change_ms ? timeAgo(repo.last_change_ms, Date.now()) : '';
    return html`<div class="git-repo-head row" role="button" tabindex="0" title="${repo.path}">
      ${liveHere(repo.path) ? html`<span class="git-live" title="a session is running here"></span>` : ''}
      <span class="row-main">
        <span class="row-title"><span class="git-name">${repo.name}</span><span class="git-branch">${repo.detached ? 'detached' : repo.branch}</span>${badges}</span>
        <span class="row-sub${repo.error ? ' err' : ''}">${sub + where}</span>
      </span>
      <span class="row-right"><span class="age">${age}</span></span>
    </div>`;
  }

  function fileRowHtml(file) {
    const { folder, name } = splitPath(file.path);
    const staging = stagingState(file);
    const box = file.conflict
      ? html`<span class="git-conflict">!</span>`
      : tickBox(
          { checked: staging === 'all', mixed: staging === 'part' },
          html`data-stage="file" title="${staging === 'part' ? 'Partly staged - tick to include all of it' : 'Include this file in the commit'}"`,
        );
    const letter = fileLetter(file, { pane: true });
    return html`<div class="git-file" data-file="${file.path}" title="${`${fileTitle(file)}\nClick to see the change`}">
      ${box}<span class="git-letter l-${letter === '?' ? 'U' : letter === '!' ? 'C' : letter}">${letter}</span><span class="git-fname">${name}</span><span class="git-fdir">${folder}</span>
    </div>`;
  }

  function changesHtml(repo) {
    const status = state.status.get(repo.path);
    if (!status) return repo.changes ? html`<div class="muted small">Reading the changed files…</div>` : '';
    const files = status.files ?? [];
    const parts = [];
    if (files.length === 0 && !status.operation) {
      parts.push(html`<div class="muted small">Nothing to commit - the working files match the last commit.</div>`);
    }
    const operation = operationNote(status, true);
    if (operation) parts.push(html`<div class="git-note ${operation.ok ? 'ok' : 'err'}">${operation.text}</div>`);
    const { groups, hidden } = limitRows(fileGroups(files), state.showAll.has(repo.path));
    for (const group of groups) {
      if (group.files.length === 0) continue;
      const tick =
        group.key === 'conflicts' ? '' : tickBox(groupTick(group.files), html`data-stage="${group.key}" title="${GROUP_TICK_TITLES[group.key]}"`);
      parts.push(html`<div class="git-group-head">${tick}<span>${group.title}</span><span class="count">${group.files.length}</span></div>`);
      parts.push(group.shown.map(fileRowHtml));
    }
    if (hidden > 0) parts.push(html`<button type="button" class="link" data-act="showmore">Show ${hidden} more</button>`);
    if (files.length > 0 || status.operation) parts.push(commitBoxHtml(repo, status));
    return html`<div class="git-files" data-path="${repo.path}">${parts}</div>`;
  }

  function commitBoxHtml(repo, status) {
    const draft = commitDrafts.get(repo.path);
    const { ready, text } = commitReadiness(status, draft);
    const busy = state.busy.has(repo.path);
    return html`<div class="git-commit-box">
      <textarea class="git-message" rows="2" spellcheck="false" placeholder="${keyText('Commit message. Ctrl+Enter commits.')}">${draft}</textarea>
      <div class="git-why muted small">${text}</div>
      <div class="git-commit-buttons">
        <button type="button" data-act="commitpush" title="Commit what is ticked, then push"${busy || !ready || !status.has_remote ? ' disabled' : ''}>Commit and push</button>
        <button type="button" class="primary" data-act="commit" title="${keyText('Commit what is ticked (Ctrl+Enter)')}"${busy || !ready ? ' disabled' : ''}>Commit</button>
      </div>
    </div>`;
  }

  function commitsHtml(repo) {
    const commits = state.commits.get(repo.path);
    if (!commits) return html`<div class="muted small">loading commits…</div>`;
    if (commits.length === 0) return html`<div class="muted small">no commits yet</div>`;
    const now = Date.now();
    return commits
      .map((commit) => {
        const title = `${commit.hash}\n${commit.author}${commit.body ? `\n\n${commit.body}` : ''}`;
        const meta = `${commit.author} · ${timeAgo(commit.time_ms, now)}${commit.pushed ? '' : ' · not pushed'}`;
        const edit = commit.pushed
          ? html`<button type="button" class="small" data-act="edit" data-hash="${commit.hash}" title="Already pushed - view the message (editing would need a force-push)">View</button>`
          : html`<button type="button" class="small" data-act="edit" data-hash="${commit.hash}" title="Edit this commit message">Edit</button>`;
        return html`<div class="git-commit${commit.pushed ? '' : ' unpushed'}" data-hash="${commit.hash}" title="${title}">
          <span class="git-short">${commit.short}</span><span class="git-subject">${commit.subject}</span>${edit}
          <span class="git-meta muted small">${meta}</span>
        </div>`;
      });
  }

  function chipsHtml(repo) {
    const chips = ctx
      .sessions()
      .filter((record) => isAtOrInside(record.cwd, repo.path))
      .map(
        (record) =>
          html`<span class="git-chip st-${record.status}" data-session="${record.id}" title="${record.cwd}"><span class="dot"></span>${record.name || record.autoTitle || 'session'}</span>`,
      );
    return chips.length ? html`<div class="git-chips">${chips}</div>` : '';
  }

  function detailsHtml(repo) {
    const busy = state.busy.get(repo.path);
    const note = state.notes.get(repo.path);
    return html`<div class="git-details">
      <div class="git-actions">${actionRowHtml(repo, Boolean(busy))}
        <button type="button" data-act="code" title="Every file of this repository as a tree, like PyCharm">Code</button>
        <button type="button" data-act="log" title="Open the full Git view (branches, graph, diffs)">Log</button>
        <button type="button" data-act="review" title="Claude reviews what is new since the last review: new commits and uncommitted work. Read-only.">Review</button>
        <button type="button" data-act="session">＋ Session</button>
        ${busy ? html`<span class="git-busy muted">${busy}…</span>` : ''}
      </div>
      ${note ? html`<div class="git-note ${note.ok ? 'ok' : 'err'}">${note.text}</div>` : ''}
      ${chipsHtml(repo)}
      ${changesHtml(repo)}
      <div class="git-commits">${commitsHtml(repo)}</div>
    </div>`;
  }

  function listHtml() {
    const repos = visibleRepos(state.repos, filter.value, state.newestFirst);
    const head = state.error ? html`<div class="git-note err">${state.error}</div>` : '';
    if (repos.length === 0) {
      const empty = state.scanning
        ? 'Scanning repos…'
        : filter.value.trim()
          ? 'No repo matches.'
          : 'No git repos found under your workspaces.';
      return html`${head}<div class="list-empty"><div>${empty}</div></div>`;
    }
    const rows = repos.map((repo) => {
      const open = state.open.has(repo.path);
      return html`<div class="git-repo${open ? ' open' : ''}" data-path="${repo.path}">${headHtml(repo)}${open ? detailsHtml(repo) : ''}</div>`;
    });
    return html`${head}${rows}`;
  }

  // The caret of a focused commit box and the scroll of every file list survive the re-render.
  function draw() {
    const focused = doc.activeElement?.classList?.contains('git-message') ? doc.activeElement : null;
    const caret = focused && { path: focused.closest('.git-repo')?.dataset.path, start: focused.selectionStart, end: focused.selectionEnd };
    const scrolls = new Map([...list.querySelectorAll('.git-files')].map((box) => [box.dataset.path, box.scrollTop]));
    const listScroll = list.scrollTop;
    render(list, listHtml());
    for (const box of list.querySelectorAll('input[data-mixed]')) box.indeterminate = true;
    for (const box of list.querySelectorAll('.git-files')) box.scrollTop = scrolls.get(box.dataset.path) ?? 0;
    list.scrollTop = listScroll;
    if (caret?.path) {
      const box = repoElement(caret.path)?.querySelector('.git-message');
      if (box) {
        box.focus();
        box.setSelectionRange(caret.start, caret.end);
      }
    }
  }

  function repoElement(path) {
    return [...list.querySelectorAll('.git-repo')].find((node) => node.dataset.path === path) ?? null;
  }

  // ---- the panel's own buttons

  const actions = () =>
    html`<button type="button" class="small" data-pa="sort" title="Toggle sort order">${state.newestFirst ? 'Newest ↓' : 'Oldest ↓'}</button><button type="button" class="small icon-btn" data-pa="rescan" title="Rescan repos">⟳</button>`;

  function onAction(key) {
    if (key === 'sort') {
      state.newestFirst = !state.newestFirst;
      ctx.onSortChange?.();
      draw();
      return true;
    }
    if (key === 'rescan') {
      load(true);
      return true;
    }
    return false;
  }

  // ---- reading

  async function loadDetails(path) {
    const [log, status] = await Promise.allSettled([
      ctx.invoke('git_log', { path, n: LOG_COUNT }),
      ctx.invoke('work_status', { repo: path }),
    ]);
    if (log.status === 'fulfilled') state.commits.set(path, Array.isArray(log.value) ? log.value : []);
    else {
      state.commits.set(path, []);
      state.notes.set(path, { ok: false, text: errorText(log.reason) });
    }
    if (status.status === 'fulfilled') state.status.set(path, status.value);
    else {
      state.status.delete(path);
      ctx.log('warn', `git panel: status failed: ${firstLine(errorText(status.reason))}`);
    }
  }

  async function loadStatus(path) {
    try {
      state.status.set(path, await ctx.invoke('work_status', { repo: path }));
    } catch (error) {
      state.status.delete(path);
      ctx.log('warn', `git panel: status failed: ${firstLine(errorText(error))}`);
    }
  }

  // One repository again: its row, and its details when it is open.
  async function reread(path) {
    try {
      const rows = await ctx.invoke('git_repos', { roots: [path] });
      const row = Array.isArray(rows) ? rows[0] : null;
      const at = state.repos.findIndex((repo) => repo.path === path);
      if (row && at >= 0) state.repos[at] = { ...row, path };
    } catch (error) {
      ctx.log('warn', `git panel: ${errorText(error)}`);
    }
    if (state.open.has(path)) await loadDetails(path);
    draw();
  }

  async function load(force = false) {
    if (state.scanning) return;
    if (!force && Date.now() - state.lastScan < SCAN_REUSE_MS) {
      draw();
      return;
    }
    state.scanning = true;
    draw();
    try {
      const rows = await ctx.invoke('git_repos', { roots: ctx.roots() });
      state.repos = Array.isArray(rows) ? rows : [];
      state.lastScan = Date.now();
      state.error = null;
      const listed = new Set(state.repos.map((repo) => repo.path));
      for (const path of [...state.open]) if (!listed.has(path)) state.open.delete(path);
      await Promise.all([...state.open].map(loadDetails));
    } catch (error) {
      state.error = `git scan failed: ${errorText(error)}`;
    } finally {
      state.scanning = false;
    }
    draw();
  }

  function refreshSoon() {
    state.lastScan = 0;
    if (refreshTimer !== null) timers.clearTimeout(refreshTimer);
    refreshTimer = timers.setTimeout(() => {
      refreshTimer = null;
      if (ctx.isVisible()) load(false);
    }, REFRESH_DELAY_MS);
  }

  function refreshRepo(path) {
    const repo = state.repos.find((row) => samePathKey(row.path, path));
    if (repo && ctx.isVisible()) reread(repo.path);
    else state.lastScan = 0;
  }

  // ---- acting

  async function busyWhile(path, text, work) {
    state.busy.set(path, text);
    draw();
    try {
      await work();
    } finally {
      state.busy.delete(path);
    }
  }

  async function stage(path, paths, staged) {
    if (state.busy.has(path) || paths.length === 0) return;
    await busyWhile(path, 'updating', async () => {
      try {
        await ctx.invoke('work_stage', { repo: path, paths, staged });
        state.notes.delete(path);
      } catch (error) {
        state.notes.set(path, { ok: false, text: errorText(error) });
      }
      await loadStatus(path);
    });
    draw();
    ctx.workChanged(path);
  }

  async function commit(path, push) {
    const repo = repoAt(path);
    const status = state.status.get(path);
    const message = commitDrafts.get(path);
    if (!repo || state.busy.has(path) || !commitReadiness(status, message).ready) return;
    if (push && !status.has_remote) return;
    await busyWhile(path, push ? 'committing and pushing' : 'committing', async () => {
      const what = push ? 'commit and push' : 'commit';
      try {
        const result = await ctx.invoke('work_commit', { repo: path, message, push });
        state.notes.set(path, { ok: true, text: String(result) });
        commitDrafts.drop(path);
        ctx.addActivity('git', `${what} ${repo.name}: ${result}`, path);
      } catch (error) {
        const text = errorText(error);
        state.notes.set(path, { ok: false, text });
        if (text.startsWith('Committed')) commitDrafts.drop(path);
        ctx.addActivity('git-error', `commit ${repo.name} failed`, path);
      }
    });
    await reread(path);
    ctx.workChanged(path);
  }

  async function runAction(path, action) {
    const repo = repoAt(path);
    if (!repo || state.busy.has(path)) return;
    state.notes.delete(path);
    let note = null;
    await busyWhile(path, action, async () => {
      note = await runRepoAction(ctx, repo, action);
    });
    if (note) {
      state.notes.set(path, note);
      await reread(path);
    } else {
      draw();
    }
  }

  function editCommit(path, hash) {
    const repo = repoAt(path);
    const commits = state.commits.get(path) ?? [];
    const at = commits.findIndex((entry) => entry.hash === hash);
    if (!repo || at < 0) return;
    const entry = commits[at];
    ctx.openReword({
      path,
      name: repo.name,
      hash: entry.hash,
      short: entry.short,
      pushed: entry.pushed,
      message: commitMessage(entry),
      later: at,
      onSaved: async (short) => {
        state.notes.set(path, { ok: true, text: `message updated (now ${short})` });
        await reread(path);
      },
    });
  }

  function toggle(path) {
    if (state.open.has(path)) {
      state.open.delete(path);
      draw();
      return;
    }
    state.open.add(path);
    draw();
    loadDetails(path).then(draw);
  }

  function act(name, path, target) {
    const repo = repoAt(path);
    if (!repo) return;
    switch (name) {
      case 'fetch':
      case 'pull':
      case 'push':
        return runAction(path, name);
      case 'commitwin':
        return ctx.openCommitView(path, null);
      case 'code':
        return ctx.openCode(path);
      case 'log':
        return ctx.openGitView(path, null);
      case 'review':
        return ctx.startReview(path);
      case 'session':
        return ctx.newSession(path);
      case 'commit':
        return commit(path, false);
      case 'commitpush':
        return commit(path, true);
      case 'showmore':
        state.showAll.add(path);
        return draw();
      case 'edit':
        return editCommit(path, target.dataset.hash);
      default:
        return undefined;
    }
  }

  // ---- events

  filter.addEventListener('input', draw);

  list.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const path = target?.closest('.git-repo')?.dataset.path;
    if (!target || path === undefined) return;
    const button = target.closest('[data-act]');
    if (button) {
      act(button.dataset.act, path, button);
      return;
    }
    if (target.closest('input, textarea')) return;
    const chip = target.closest('.git-chip[data-session]');
    if (chip) return ctx.selectSession(chip.dataset.session);
    const file = target.closest('.git-file[data-file]');
    if (file) return ctx.openCommitView(path, file.dataset.file);
    const commitRow = target.closest('.git-commit[data-hash]');
    if (commitRow) return ctx.openGitView(path, commitRow.dataset.hash);
    if (target.closest('.git-repo-head')) toggle(path);
  });

  list.addEventListener('keydown', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const path = target?.closest('.git-repo')?.dataset.path;
    if (path === undefined) return;
    if (target.classList.contains('git-repo-head') && event.key === 'Enter') toggle(path);
    if (target.classList.contains('git-message') && event.key === 'Enter' && primaryKey(event)) {
      event.preventDefault();
      commit(path, false);
    }
  });

  list.addEventListener('change', (event) => {
    const box = event.target instanceof Element ? event.target.closest('input[data-stage]') : null;
    const path = box?.closest('.git-repo')?.dataset.path;
    if (!box || path === undefined) return;
    const status = state.status.get(path);
    if (!status || state.busy.has(path)) {
      draw();
      return;
    }
    const kind = box.dataset.stage;
    if (kind === 'file') return stage(path, [box.closest('.git-file').dataset.file], box.checked);
    const group = fileGroups(status.files).find((g) => g.key === kind);
    return stage(path, group ? group.files.map((file) => file.path) : [], box.checked);
  });

  // Typing keeps the draft and updates the readiness and the buttons without redrawing the list.
  list.addEventListener('input', (event) => {
    const box = event.target instanceof Element && event.target.classList.contains('git-message') ? event.target : null;
    const node = box?.closest('.git-repo');
    if (!node) return;
    const path = node.dataset.path;
    commitDrafts.set(path, box.value);
    const status = state.status.get(path);
    const { ready, text } = commitReadiness(status, box.value);
    const busy = state.busy.has(path);
    node.querySelector('.git-why').textContent = text;
    node.querySelector('[data-act="commit"]').disabled = busy || !ready;
    node.querySelector('[data-act="commitpush"]').disabled = busy || !ready || !status?.has_remote;
  });

  return {
    load,
    refreshSoon,
    refreshRepo,
    render: () => {
      if (ctx.isVisible()) draw();
    },
    actions,
    onAction,
    newestFirst: () => state.newestFirst,
  };
}
