// The commit view: every uncommitted change of one repository grouped by the session that made it,
// staged by file or by hunk, shown as hunks or side by side, shelved, merged when in conflict, and
// committed from its message box. This module owns the view's state and turns its events into
// commands; view.js draws, ../model.js decides.
import { render } from '../../../shared/html.js';
import { keyText, primaryKey } from '../../../shared/model.js';
import { errorText } from '../../core/errors.js';
import { countText } from '../../core/formats.js';
import { mountFullView } from '../../core/full_view.js';
import { shortName } from '../../core/paths.js';
import { commitDrafts } from '../drafts.js';
import { createMergeTool } from '../merge_tool.js';
import { branchText, commitReadiness, isUntracked, ownerGroups, stagingSummary } from '../model.js';
import { MARKUP, listsHtml, rightHtml } from './view.js';

// Reading the repository's changes, and the selected file's hunks, diff or conflict.
function createReader(cv) {
  const { ctx, view, merge } = cv;
  const selectedFile = () => cv.selectedFile();
  const { lists, right } = cv;
  const draw = () => cv.draw();
  const renderRight = () => cv.renderRight();

  async function loadConflict(file, token) {
    const repo = view.repo;
    merge.loading(repo, file.path);
    try {
      const conflict = await ctx.invoke('conflict_read', { repo, file: file.path });
      if (token !== view.counter || repo !== view.repo) return;
      merge.show(repo, file.path, conflict);
    } catch (error) {
      if (token !== view.counter || repo !== view.repo) return;
      merge.forget();
      view.note = { ok: false, text: errorText(error) };
      cv.drawLists();
    }
    renderRight();
  }

  async function loadFile() {
    const file = selectedFile();
    const token = ++view.counter;
    if (!file) return;
    if (file.conflict) return loadConflict(file, token);
    const repo = view.repo;
    const tracked = !isUntracked(file);
    const wantDiff = !tracked || view.sideBySide;
    try {
      const [staged, unstaged, diff] = await Promise.all([
        file.staged ? ctx.invoke('work_hunks', { repo, file: file.path, staged: true }) : null,
        file.unstaged && tracked ? ctx.invoke('work_hunks', { repo, file: file.path, staged: false }) : null,
        wantDiff ? ctx.invoke('work_diff', { repo, file: file.path, staged: !file.unstaged, ignoreWs: false }) : null,
      ]);
      if (token !== view.counter || repo !== view.repo) return;
      view.file = { staged, unstaged, diff };
    } catch (error) {
      if (token !== view.counter || repo !== view.repo) return;
      view.file = null;
      view.note = { ok: false, text: errorText(error) };
      cv.drawLists();
    }
    renderRight();
  }

  async function refresh() {
    const repo = view.repo;
    if (!repo) return;
    const kept = view.selected;
    const leftScroll = lists.scrollTop;
    const rightScroll = right.scrollTop;
    let status;
    try {
      status = await ctx.invoke('work_status', { repo });
    } catch (error) {
      if (repo !== view.repo) return;
      view.status = null;
      view.note = { ok: false, text: errorText(error) };
      draw();
      return;
    }
    const listOrNone = (promise) => promise.then((value) => (Array.isArray(value) ? value : [])).catch(() => []);
    const [owners, shelves] = await Promise.all([
      listOrNone(ctx.invoke('work_owners', { repo, paths: (status.files ?? []).map((file) => file.path) })),
      listOrNone(ctx.invoke('shelf_list', { repo })),
    ]);
    if (repo !== view.repo) return;
    view.status = status;
    view.owners = owners;
    view.shelves = shelves;
    const files = status.files ?? [];
    if (!files.some((file) => file.path === view.selected)) {
      view.selected = (files.find((file) => file.conflict) ?? files[0])?.path ?? null;
      view.file = null;
    }
    draw();
    lists.scrollTop = leftScroll;
    await loadFile();
    if (view.selected === kept) right.scrollTop = rightScroll;
  }

  return { loadFile, refresh };
}

// Staging, committing and shelving; each runs once at a time and reads the repository again.
function createActions(cv, reader) {
  const { ctx, view, message } = cv;
  const { refresh } = reader;
  const draw = () => cv.draw();

  async function run(busy, work) {
    if (view.busy) return;
    view.busy = busy;
    draw();
    try {
      const result = await work();
      if (result !== null && result !== undefined && result !== '') view.note = { ok: true, text: String(result) };
    } catch (error) {
      view.note = { ok: false, text: errorText(error) };
    }
    view.busy = null;
    await refresh();
    ctx.workChanged(view.repo);
  }

  function groupFiles(index) {
    return ownerGroups(view.status?.files ?? [], view.owners, ctx.sessionName)[index]?.files ?? [];
  }

  function tick(box) {
    const repo = view.repo;
    if (view.busy || !view.status) {
      draw();
      return;
    }
    const kind = box.dataset.tick;
    if (kind === 'file') {
      const path = box.closest('.cm-file').dataset.file;
      return run('Updating', () => ctx.invoke('work_stage', { repo, paths: [path], staged: box.checked }));
    }
    if (kind === 'group') {
      const paths = groupFiles(Number(box.closest('.cm-group').dataset.group)).map((file) => file.path);
      return run('Updating', () => ctx.invoke('work_stage', { repo, paths, staged: box.checked }));
    }
    if (kind === 'hunk') {
      const section = box.dataset.section;
      const hunk = view.file?.[section]?.hunks?.find((h) => h.index === Number(box.dataset.index));
      if (!hunk) return undefined;
      return run('Updating', () =>
        ctx.invoke('work_apply_hunks', {
          repo,
          file: view.selected,
          staged: section === 'staged',
          picks: [hunk.index],
          headers: [hunk.header],
        }),
      );
    }
    return undefined;
  }

  async function commit(push) {
    const repo = view.repo;
    const text = message.value;
    if (view.busy || !commitReadiness(view.status, text).ready || (push && !view.status.has_remote)) return;
    view.busy = push ? 'Committing and pushing' : 'Committing';
    draw();
    const what = push ? 'commit and push' : 'commit';
    try {
      const result = await ctx.invoke('work_commit', { repo, message: text, push });
      view.note = { ok: true, text: String(result) };
      commitDrafts.drop(repo);
      message.value = '';
      ctx.addActivity('git', `${what} ${shortName(repo)}: ${result}`, repo);
    } catch (error) {
      const failure = errorText(error);
      view.note = { ok: false, text: failure };
      if (failure.startsWith('Committed')) {
        commitDrafts.drop(repo);
        message.value = '';
      }
      ctx.addActivity('git-error', `commit ${shortName(repo)} failed`, repo);
    }
    view.busy = null;
    view.selected = null;
    view.file = null;
    draw();
    await refresh();
    ctx.workChanged(repo);
  }

  async function shelve(index) {
    const group = ownerGroups(view.status?.files ?? [], view.owners, ctx.sessionName)[index];
    if (!group || view.busy) return;
    const repo = view.repo;
    const paths = group.files.map((file) => file.path);
    const count = countText(paths.length, 'file');
    const answer = await ctx.askText('Shelve these changes', `${count} go back to their committed state. Name the shelf so you can find it again:`, group.title);
    if (answer === null) return;
    const name = answer || group.title;
    await run('Shelving', async () => {
      await ctx.invoke('shelf_save', { repo, name, paths });
      return `Shelved ${count} as "${name}".`;
    });
  }

  async function shelfAction(act, id) {
    const shelf = view.shelves.find((entry) => entry.id === id);
    if (!shelf || view.busy) return;
    const repo = view.repo;
    if (act === 'apply') {
      await run('Unshelving', async () => (await ctx.invoke('shelf_apply', { repo, id }))?.message);
      return;
    }
    const text = `"${shelf.name}" (${countText(shelf.files?.length ?? 0, 'file')}) is deleted for good. The changes in it are not applied.`;
    if (!(await ctx.confirmDialog('Delete this shelf?', text, 'Delete'))) return;
    await run('Deleting', () => ctx.invoke('shelf_drop', { repo, id }));
  }

  function select(path) {
    if (path === view.selected) return;
    view.selected = path;
    view.file = null;
    draw();
    reader.loadFile();
  }

  return { run, tick, commit, shelve, shelfAction, select };
}

// ctx: { doc, invoke, local, close(), workChanged(repo), sessionName(id), selectSession(id),
//        openGitView(repo), openHistory(repo), addActivity(kind, text, cwd), askText(title, label, text),
//        confirmDialog(title, text, ok), onHidden() }
export function createCommitView(ctx) {
  const { doc } = ctx;
  const mounted = mountFullView({ doc, id: 'commitview', className: 'cm-view', markup: MARKUP, local: ctx.local, splits: '.cm-body' });
  const { root, part } = mounted;
  const view = {
    open: false,
    repo: null,
    status: null,
    owners: [],
    shelves: [],
    selected: null,
    file: null, // { staged, unstaged, diff } of the selected file
    sideBySide: false,
    note: null,
    busy: null,
    counter: 0,
  };
  const cv = { ctx, view, root, part, lists: part('#cmLists'), right: part('#cmRight'), message: part('#cmMessage') };
  const { lists, right, message } = cv;
  message.placeholder = keyText('Commit message. Ctrl+Enter commits.');
  part('[data-cm="commit"]').title = keyText('Commit what is ticked (Ctrl+Enter)');
  cv.selectedFile = () => view.status?.files?.find((file) => file.path === view.selected) ?? null;
  cv.merge = createMergeTool({
    element: right,
    invoke: ctx.invoke,
    run: (busy, work) => actions.run(busy, work),
    setNote: (note) => {
      view.note = note;
      draw();
    },
    render: () => renderRight(),
  });

  function renderHead() {
    const title = ['Commit', view.repo ? shortName(view.repo) : ''].filter(Boolean).join(' ');
    const more = view.status ? ` - ${branchText(view.status)} - ${stagingSummary(view.status.files)}` : '';
    part('.cm-title').textContent = title + more;
    part('.cm-busy').textContent = view.busy ? `${view.busy}...` : '';
  }

  function renderCommitBox() {
    const draft = commitDrafts.get(view.repo);
    if (doc.activeElement !== message) message.value = draft;
    const { ready, text } = commitReadiness(view.status, message.value);
    part('#cmWhy').textContent = text;
    const busy = Boolean(view.busy);
    part('[data-cm="commit"]').disabled = busy || !ready;
    part('[data-cm="commitpush"]').disabled = busy || !ready || !view.status?.has_remote;
  }

  const renderRight = () => render(right, rightHtml(view, cv.selectedFile(), cv.merge));
  cv.drawLists = () => render(lists, listsHtml(view, ctx.sessionName));

  function draw() {
    if (!view.open) return;
    renderHead();
    cv.drawLists();
    for (const box of lists.querySelectorAll('input[data-mixed]')) box.indeterminate = true;
    renderRight();
    renderCommitBox();
  }
  Object.assign(cv, { draw, renderRight, renderCommitBox });

  const reader = createReader(cv);
  const actions = createActions(cv, reader);
  wireCommitView(cv, reader, actions);
  const { refresh } = reader;

  return {
    open(repo, file = null) {
      if (repo !== view.repo) {
        view.repo = repo;
        view.status = null;
        view.owners = [];
        view.shelves = [];
        view.selected = null;
        view.note = null;
        view.file = null;
      }
      if (file) {
        if (file !== view.selected) view.file = null;
        view.selected = file;
      }
      view.open = true;
      root.hidden = false;
      message.value = commitDrafts.get(repo);
      draw();
      refresh();
    },
    hide() {
      view.open = false;
      root.hidden = true;
      ctx.onHidden?.();
    },
    refresh,
    isOpen: () => view.open,
    currentRepo: () => view.repo,
  };
}

// The view's events: its buttons, the shelves, the sessions' names, the rows and tick boxes, the
// side-by-side toggle and the message box.
function wireCommitView(cv, reader, actions) {
  const { ctx, view, root, message } = cv;
  const { refresh, loadFile } = reader;
  const { commit, shelve, shelfAction, tick, select } = actions;

  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const button = target.closest('button[data-cm]');
    if (button) {
      const act = button.dataset.cm;
      if (act === 'refresh') refresh();
      else if (act === 'close') ctx.close();
      else if (act === 'log') ctx.openGitView(view.repo);
      else if (act === 'history') ctx.openHistory(view.repo);
      else if (act === 'commit') commit(false);
      else if (act === 'commitpush') commit(true);
      else if (act === 'shelve') shelve(Number(button.closest('.cm-group').dataset.group));
      return;
    }
    const shelfButton = target.closest('button[data-shelf-act]');
    if (shelfButton) {
      shelfAction(shelfButton.dataset.shelfAct, shelfButton.closest('.cm-shelf').dataset.shelf);
      return;
    }
    const session = target.closest('.cm-session[data-session]');
    if (session) {
      event.preventDefault();
      ctx.selectSession(session.dataset.session);
      return;
    }
    if (target.closest('input')) return;
    const row = target.closest('.cm-file[data-file]');
    if (row) select(row.dataset.file);
  });

  root.addEventListener('change', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (target?.matches('input[data-tick]')) tick(target);
    else if (target?.matches('input[data-cm="side"]')) {
      view.sideBySide = target.checked;
      view.file = null;
      cv.renderRight();
      loadFile();
    }
  });

  message.addEventListener('input', () => {
    commitDrafts.set(view.repo, message.value);
    cv.renderCommitBox();
  });

  // Escape in a text field or a box stays there; elsewhere the page closes the view.
  root.addEventListener('keydown', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (event.key === 'Escape' && target?.matches('input, textarea, select')) event.preventDefault();
    if (target === message && event.key === 'Enter' && primaryKey(event)) {
      event.preventDefault();
      commit(false);
    }
  });
}
