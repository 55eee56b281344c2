// The Git pane of the side panel: every repository under the workspace roots, each opening in place
// to a small workbench (actions, changed files to tick, a commit box, the newest commits). This module
// owns the pane's state and turns its events into commands; view.js draws, ../model.js decides.
import { html, render } from '../../../shared/html.js';
import { primaryKey } from '../../../shared/model.js';
import { errorText } from '../../core/errors.js';
import { createLater } from '../../core/later.js';
import { pathKey } from '../../core/paths.js';
import { wireActionRow } from '../actions.js';
import { commitDrafts } from '../drafts.js';
import { commitMessage, commitReadiness, fileGroups } from '../model.js';
import { listHtml, titleButtonsHtml } from './view.js';

const SCAN_REUSE_MS = 30000;
const REFRESH_DELAY_MS = 2000;
const LOG_COUNT = 25;

const samePathKey = (a, b) => pathKey(a) === pathKey(b);

function firstLine(text) {
  return String(text ?? '').split('\n')[0];
}

// Reading the repositories: the scan of the roots, one repository again, an open one's details.
function createReader(ctx, state, draw) {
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

  return { loadDetails, loadStatus, reread, load };
}

// What the pane does to a repository: stage, commit, edit a message.
function createActions(ctx, state, { draw, reader }) {
  const repoAt = (path) => state.repos.find((repo) => repo.path === path);
  const { loadStatus, reread } = reader;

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
    reader.loadDetails(path).then(draw);
  }

  const buttons = {
    code: (path) => ctx.openCode(path),
    log: (path) => ctx.openGitView(path, null),
    review: (path) => ctx.startReview(path),
    session: (path) => ctx.newSession(path),
    commit: (path) => commit(path, false),
    commitpush: (path) => commit(path, true),
    showmore(path) {
      state.showAll.add(path);
      draw();
    },
    edit: (path, target) => editCommit(path, target.dataset.hash),
  };

  // The button `name` of the repository at `path`.
  function act(name, path, target) {
    if (repoAt(path)) buttons[name]?.(path, target);
  }

  return { stage, commit, toggle, act };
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
  // Every finished turn asks for it: the one timer moves.
  const refresh = createLater(timers, () => {
    if (ctx.isVisible()) reader.load(false);
  });

  const pane = doc.getElementById('pane-git');
  render(
    pane,
    html`<input id="gitFilter" class="filter" type="search" placeholder="Filter repos" autocomplete="off" spellcheck="false"><div id="gitList" class="list git-list"></div>`,
  );
  const filter = doc.getElementById('gitFilter');
  const list = doc.getElementById('gitList');
  const env = { sessions: () => ctx.sessions(), rootOf: (path) => ctx.rootOf(path) };
  const repoElement = (path) => [...list.querySelectorAll('.git-repo')].find((node) => node.dataset.path === path) ?? null;

  // The caret of a focused commit box and the scroll of every file list survive the re-render.
  function draw() {
    const focused = doc.activeElement?.classList?.contains('git-message') ? doc.activeElement : null;
    const caret = focused && { path: focused.closest('.git-repo')?.dataset.path, start: focused.selectionStart, end: focused.selectionEnd };
    const scrolls = new Map([...list.querySelectorAll('.git-files')].map((box) => [box.dataset.path, box.scrollTop]));
    const listScroll = list.scrollTop;
    render(list, listHtml(state, filter.value, env));
    for (const box of list.querySelectorAll('input[data-mixed]')) box.indeterminate = true;
    for (const box of list.querySelectorAll('.git-files')) box.scrollTop = scrolls.get(box.dataset.path) ?? 0;
    list.scrollTop = listScroll;
    const box = caret?.path ? repoElement(caret.path)?.querySelector('.git-message') : null;
    if (box) {
      box.focus();
      box.setSelectionRange(caret.start, caret.end);
    }
  }

  const reader = createReader(ctx, state, draw);
  const acts = createActions(ctx, state, { draw, reader });
  wireGitPane(ctx, state, { filter, list, draw, acts });
  wireActionRow(list, { ...ctx, openCommitView: (path) => ctx.openCommitView(path, null) }, {
    repoOf: (button) => state.repos.find((repo) => repo.path === button.closest('.git-repo')?.dataset.path) ?? null,
    busy: (path) => state.busy.has(path),
    started(repo, action) {
      state.notes.delete(repo.path);
      state.busy.set(repo.path, action);
      draw();
      return (note) => {
        state.busy.delete(repo.path);
        if (!note) return draw();
        state.notes.set(repo.path, note);
        return reader.reread(repo.path);
      };
    },
  });

  function onAction(key) {
    if (key === 'sort') {
      state.newestFirst = !state.newestFirst;
      ctx.onSortChange?.();
      draw();
      return true;
    }
    if (key === 'rescan') {
      reader.load(true);
      return true;
    }
    return false;
  }

  return {
    load: reader.load,
    refreshSoon() {
      state.lastScan = 0;
      refresh.soon(REFRESH_DELAY_MS);
    },
    refreshRepo(path) {
      const repo = state.repos.find((row) => samePathKey(row.path, path));
      if (repo && ctx.isVisible()) reader.reread(repo.path);
      else state.lastScan = 0;
    },
    render: () => {
      if (ctx.isVisible()) draw();
    },
    actions: () => titleButtonsHtml(state),
    onAction,
    newestFirst: () => state.newestFirst,
  };
}

// The pane's events: the filter, clicks and keys on the rows, the tick boxes and the commit box.
function wireGitPane(ctx, state, { filter, list, draw, acts }) {
  filter.addEventListener('input', draw);

  list.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const path = target?.closest('.git-repo')?.dataset.path;
    if (!target || path === undefined) return;
    const button = target.closest('[data-act]');
    if (button) {
      acts.act(button.dataset.act, path, button);
      return;
    }
    if (target.closest('input, textarea')) return;
    const chip = target.closest('.git-chip[data-session]');
    if (chip) return ctx.selectSession(chip.dataset.session);
    const file = target.closest('.git-file[data-file]');
    if (file) return ctx.openCommitView(path, file.dataset.file);
    const commitRow = target.closest('.git-commit[data-hash]');
    if (commitRow) return ctx.openGitView(path, commitRow.dataset.hash);
    if (target.closest('.git-repo-head')) acts.toggle(path);
  });

  list.addEventListener('keydown', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const path = target?.closest('.git-repo')?.dataset.path;
    if (path === undefined) return;
    if (target.classList.contains('git-repo-head') && event.key === 'Enter') acts.toggle(path);
    if (target.classList.contains('git-message') && event.key === 'Enter' && primaryKey(event)) {
      event.preventDefault();
      acts.commit(path, false);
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
    if (kind === 'file') return acts.stage(path, [box.closest('.git-file').dataset.file], box.checked);
    const group = fileGroups(status.files).find((g) => g.key === kind);
    return acts.stage(path, group ? group.files.map((file) => file.path) : [], box.checked);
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
}
