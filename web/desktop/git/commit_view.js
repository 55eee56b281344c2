// The commit view: every uncommitted change of one repository grouped by the session that made it,
// staged by file or by hunk, shown as hunks or side by side, shelved, merged when in conflict, and
// committed from its message box.
import { html, render } from '../../shared/html.js';
import { keyText, primaryKey } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import { shortName, splitPath } from '../core/paths.js';
import { renderDiff } from '../core/diff_view.js';
import { commitDrafts } from './drafts.js';
import { shelfAge } from './merge_model.js';
import { createMergeTool } from './merge_tool.js';
import { branchText, commitReadiness, fileLetter, fileTitle, groupTick, isUntracked, operationNote, ownerGroups, stagingState, stagingSummary } from './model.js';
import { countText } from '../core/formats.js';
import { splitBar, wireSplitters } from '../core/splits.js';

const MARKUP = html`
<div class="cm-head">
  <span class="cm-title"></span>
  <span class="cm-busy muted"></span>
  <span class="cm-tools">
    <button type="button" data-cm="refresh">Refresh</button>
    <button type="button" data-cm="history" title="Snapshots of this folder: bring back a file as it was, even one that was never committed">Local history</button>
    <button type="button" data-cm="log" title="Branches, commit graph and diffs">Log</button>
    <button type="button" data-cm="close">Close</button>
  </span>
</div>
<div class="cm-body">
  <div class="cm-left">
    <div id="cmLists" class="cm-lists"></div>
    <div class="cm-commit">
      <textarea id="cmMessage" rows="4" spellcheck="false"></textarea>
      <div id="cmWhy" class="muted small"></div>
      <div class="cm-buttons">
        <button type="button" data-cm="commitpush" title="Commit what is ticked, then push">Commit and push</button>
        <button type="button" class="primary" data-cm="commit">Commit</button>
      </div>
    </div>
  </div>
  ${splitBar({ cssVar: '--cm-left', min: 240, max: 900 })}
  <div id="cmRight" class="cm-right"></div>
</div>`;

function tickBox({ checked, mixed }, extra) {
  return html`<input type="checkbox"${checked ? ' checked' : ''}${mixed ? html` data-mixed="1"` : ''} ${extra}>`;
}

function letterClass(file) {
  return file.conflict ? 'C' : fileLetter(file);
}

// ctx: { doc, invoke, local, close(), workChanged(repo), sessionName(id), selectSession(id),
//        openGitView(repo), openHistory(repo), addActivity(kind, text, cwd), askText(title, label, text),
//        confirmDialog(title, text, ok), onHidden() }
export function createCommitView(ctx) {
  const { doc } = ctx;
  const root = doc.getElementById('commitview');
  root.classList.add('cm-view');
  render(root, MARKUP);
  const part = (selector) => root.querySelector(selector);
  const lists = part('#cmLists');
  const right = part('#cmRight');
  const message = part('#cmMessage');
  message.placeholder = keyText('Commit message. Ctrl+Enter commits.');
  part('[data-cm="commit"]').title = keyText('Commit what is ticked (Ctrl+Enter)');
  wireSplitters(part('.cm-body'), ctx.local, doc);
  const merge = createMergeTool({
    element: right,
    invoke: ctx.invoke,
    run: (busy, work) => run(busy, work),
    setNote: (note) => {
      view.note = note;
      draw();
    },
    render: () => renderRight(),
  });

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

  const selectedFile = () => view.status?.files?.find((file) => file.path === view.selected) ?? null;

  // ---- rendering

  function renderHead() {
    const parts = ['Commit'];
    if (view.repo) parts.push(shortName(view.repo));
    let title = parts.join(' ');
    if (view.status) title += ` - ${branchText(view.status)} - ${stagingSummary(view.status.files)}`;
    part('.cm-title').textContent = title;
    part('.cm-busy').textContent = view.busy ? `${view.busy}...` : '';
  }

  function fileRowHtml(file) {
    const { folder, name } = splitPath(file.path);
    const staging = stagingState(file);
    const box = file.conflict
      ? html`<span class="cm-conflict">!</span>`
      : tickBox(
          { checked: staging === 'all', mixed: staging === 'part' },
          html`data-tick="file" title="${staging === 'part' ? 'Partly staged - tick to stage all of it' : 'Include this file in the commit'}"`,
        );
    const selected = file.path === view.selected;
    return html`<div class="cm-file l-${letterClass(file)}${selected ? ' sel' : ''}" data-file="${file.path}" title="${fileTitle(file)}">
      <span class="cm-mark">${selected ? '▸' : ''}</span>${box}<span class="cm-letter">${fileLetter(file)}</span><span class="cm-fname">${name}</span><span class="cm-fdir">${folder}</span>
    </div>`;
  }

  function shelvesHtml() {
    if (!view.shelves.length) return '';
    const now = Date.now();
    const rows = view.shelves
      .map((shelf) => {
        const files = shelf.files ?? [];
        const title = files.map((file) => file.path).join('\n');
        return html`<div class="cm-shelf" data-shelf="${shelf.id}" title="${title}">
          <span class="cm-shelf-name">${shelf.name}</span><span class="muted small">${`${countText(files.length, 'file')} - ${shelfAge(shelf.time_ms, now)}`}</span>
          <button type="button" class="small" data-shelf-act="apply" title="Bring these changes back into the working tree">Unshelve</button><button type="button" class="small" data-shelf-act="drop" title="Delete this shelf for good">Delete</button>
        </div>`;
      });
    return html`<div class="cm-group cm-shelves"><div class="cm-group-head"><span>Shelved</span><span class="count">${view.shelves.length}</span></div>${rows}</div>`;
  }

  function listsHtml() {
    const note = view.note ? html`<div class="cm-note ${view.note.ok ? 'ok' : 'err'}">${view.note.text}</div>` : '';
    if (!view.status) return html`${note}${view.note ? '' : html`<div class="muted">Loading...</div>`}`;
    const parts = [note];
    const files = view.status.files ?? [];
    const operation = operationNote(view.status, false);
    if (operation) parts.push(html`<div class="cm-note ${operation.ok ? 'ok' : 'err'}">${operation.text}</div>`);
    const conflicts = files.filter((file) => file.conflict);
    if (conflicts.length) {
      parts.push(html`<div class="cm-group"><div class="cm-group-head"><span>Conflicts</span><span class="count">${conflicts.length}</span></div>${conflicts.map(fileRowHtml)}</div>`);
    }
    ownerGroups(files, view.owners, ctx.sessionName).forEach((group, i) => {
      const title = group.session
        ? html`<a href="#" class="cm-session" data-session="${group.session}" title="Open this session">${group.title}</a>`
        : html`<span>${group.title}</span>`;
      const shelve = html`<button type="button" class="small" data-cm="shelve" title="Put these changes away as a named stash; the files go back to their committed state">Shelve</button>`;
      parts.push(html`<div class="cm-group" data-group="${i}"><div class="cm-group-head">${tickBox(groupTick(group.files), html`data-tick="group" title="Include every file of this list"`)}${title}<span class="count">${group.files.length}</span>${shelve}</div>${group.files.map(fileRowHtml)}</div>`);
    });
    if (files.length === 0) parts.push(html`<div class="muted">No uncommitted changes in this repository.</div>`);
    parts.push(shelvesHtml());
    return parts;
  }

  function hunkHtml(hunk, section) {
    const lines = hunk.lines
      .map(
        (line) =>
          html`<div class="cm-line ${line.kind}"><span class="cm-no">${line.old_no ?? ''}</span><span class="cm-no">${line.new_no ?? ''}</span><span class="cm-text">${line.text === '' ? ' ' : line.text}</span></div>`,
      );
    return html`<div class="cm-hunk">
      <div class="cm-hunk-head"><input type="checkbox" data-tick="hunk" data-section="${section}" data-index="${hunk.index}"${section === 'staged' ? ' checked' : ''} title="${hunk.header}"><span class="cm-at">${hunk.header}</span><span class="add">+${hunk.adds}</span><span class="del">-${hunk.dels}</span></div>
      <div class="cm-lines">${lines}</div>
    </div>`;
  }

  function sectionHtml(title, hunks, section) {
    if (!hunks) return '';
    const body = hunks.hunks.length
      ? hunks.hunks.map((hunk) => hunkHtml(hunk, section))
      : hunks.note
        ? html`<div class="cm-muted-box">${hunks.note}</div>`
        : '';
    return html`<div class="cm-section"><h4>${title} <span class="muted">${countText(hunks.hunks.length, 'hunk')}</span></h4>${body}</div>`;
  }

  function bodyHtml(file) {
    const data = view.file;
    if (!data) return html`<div class="muted">Loading...</div>`;
    if (isUntracked(file)) {
      if (!data.diff) return html`<div class="muted">Loading...</div>`;
      return html`<h4>New file - tick it on the left to include all of it</h4>${renderDiff(data.diff, '', 'new file').html}`;
    }
    if (view.sideBySide) {
      if (!data.diff) return html`<div class="muted">Loading...</div>`;
      return renderDiff(data.diff, data.diff.base, file.unstaged ? 'working file' : 'staged').html;
    }
    const staged = sectionHtml('In the next commit', data.staged, 'staged');
    const unstaged = sectionHtml('Not staged', data.unstaged, 'unstaged');
    return staged || unstaged ? html`${staged}${unstaged}` : html`<div class="muted">Loading...</div>`;
  }

  function rightHtml() {
    if (!view.status) return html`<div class="muted">Loading...</div>`;
    const file = selectedFile();
    if (!file) return html`<div class="cm-empty muted">${view.status?.files?.length ? 'Pick a file to see its changes.' : 'Nothing to commit.'}</div>`;
    const path = file.old_path ? `${file.old_path} -> ${file.path}` : file.path;
    if (file.conflict) {
      return html`<div class="cm-toolbar"><span class="cm-path">${path}</span>${merge.toolsHtml()}</div><div class="cm-merge">${merge.bodyHtml()}</div>`;
    }
    const toggle = isUntracked(file)
      ? ''
      : html`<label class="cm-toggle" title="Whole file, old and new next to each other"><input type="checkbox" data-cm="side"${view.sideBySide ? ' checked' : ''}> Side by side</label>`;
    return html`<div class="cm-toolbar"><span class="cm-path">${path}</span>${toggle}</div><div class="cm-diff">${bodyHtml(file)}</div>`;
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

  function renderRight() {
    render(right, rightHtml());
  }

  function draw() {
    if (!view.open) return;
    renderHead();
    render(lists, listsHtml());
    for (const box of lists.querySelectorAll('input[data-mixed]')) box.indeterminate = true;
    renderRight();
    renderCommitBox();
  }

  // ---- reading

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
      render(lists, listsHtml());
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
      render(lists, listsHtml());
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

  // ---- acting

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
    loadFile();
  }

  // ---- events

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
      renderRight();
      loadFile();
    }
  });

  message.addEventListener('input', () => {
    commitDrafts.set(view.repo, message.value);
    renderCommitBox();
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
