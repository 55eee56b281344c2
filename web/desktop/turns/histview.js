// The local history view: the snapshots of one folder, the files that differ from the folder now,
// a file's side-by-side diff, and restoring, saving and deleting snapshots.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { splitBar, wireSplitters } from '../core/splits.js';
import { renderDiff } from '../core/diff_view.js';
import { splitPath } from '../core/paths.js';
import { countText } from '../core/formats.js';
import {
  changeWord,
  deleteQuestion,
  kindWord,
  restoreAllQuestion,
  restoreFileQuestion,
  restoreText,
  retentionText,
  savedText,
  snapshotSub,
  snapshotTitle,
} from './history_texts.js';

const MARKUP = html`
<div class="hv-head">
  <span class="hv-title">Local history</span>
  <span class="hv-folder muted"></span>
  <span class="hv-busy muted"></span>
  <span class="hv-tools">
    <button type="button" data-hv="save" title="Save the files as they are now, with a name. Kept until you delete it.">Save a snapshot now</button>
    <button type="button" data-hv="close">Close</button>
  </span>
</div>
<div class="hv-body">
  <div class="hv-snaps"></div>
  ${splitBar({ cssVar: '--hv-snaps', min: 200, max: 700 })}
  <div class="hv-files"></div>
  ${splitBar({ cssVar: '--hv-files', min: 200, max: 700 })}
  <div class="hv-diff"></div>
</div>`;

// ctx: { doc, invoke, local, close(), confirmDialog(title, text), askText(title, label, initial),
//        keepDays(), log(level, msg) }
export function createHistoryView(ctx) {
  const { doc } = ctx;
  const root = doc.getElementById('histview');
  root.classList.add('hv-view');
  render(root, MARKUP);
  const part = (selector) => root.querySelector(selector);
  const snapsBox = part('.hv-snaps');
  const filesBox = part('.hv-files');
  const diffBox = part('.hv-diff');
  wireSplitters(part('.hv-body'), ctx.local, doc);

  const view = {
    open: false,
    folder: null,
    snapshots: [],
    selected: null,
    files: null, // unknown until loaded
    file: null,
    diff: null,
    note: null,
    busy: null,
  };
  // One request counter per kind of answer: a newer request drops the older one's answer.
  const asked = { list: 0, changes: 0, diff: 0 };

  const selectedSnapshot = () => view.snapshots.find((snapshot) => snapshot.id === view.selected) ?? null;

  function forgetSelection() {
    view.selected = null;
    view.files = null;
    view.file = null;
    view.diff = null;
  }

  // ---- rendering

  function snapsHtml() {
    const rows = view.snapshots.map((snapshot) => {
      const marks = `${snapshot.kind === 'manual' ? ' done' : ''}${snapshot.kind === 'safety' ? ' revert' : ''}`;
      return html`<div class="hv-snap${snapshot.id === view.selected ? ' sel' : ''}" data-snap="${snapshot.id}">
        <span class="hv-dot${marks}"></span>
        <span class="hv-snap-text"><span class="hv-snap-title" title="${snapshot.label}">${snapshotTitle(snapshot)}</span>
        <span class="hv-sub muted">${snapshotSub(snapshot)}</span></span>
      </div>`;
    });
    const empty = html`<div class="hv-empty muted">No snapshots of this folder yet.<br>One is taken before every prompt you send here, and you can save one now.</div>`;
    return html`${rows.length ? rows : empty}<div class="hv-keep muted small">${retentionText(ctx.keepDays())}</div>`;
  }

  function fileRowHtml(file) {
    const { folder, name } = splitPath(file.path);
    return html`<div class="hv-file l-${file.status}${file.path === view.file ? ' sel' : ''}" data-file="${file.path}" title="${`${changeWord(file.status)}: ${file.path}`}">
      <span class="cm-letter">${file.status}</span><span class="cm-fname">${name}</span><span class="cm-fdir">${folder}</span>
      <button type="button" data-hv="restorefile" title="Put this file back to how it was in the snapshot">Restore</button>
    </div>`;
  }

  function filesHtml() {
    if (!selectedSnapshot()) return '';
    const busy = Boolean(view.busy);
    const none = !view.files || view.files.length === 0;
    const actions = html`<div class="hv-actions">
      <button type="button" data-hv="restoreall" title="Put every file back to how it was in this snapshot. The current state is saved first."${none || busy ? ' disabled' : ''}>Restore everything</button>
      <button type="button" data-hv="delete" title="Delete this snapshot"${busy ? ' disabled' : ''}>Delete snapshot</button>
    </div>`;
    const head = html`${actions}${view.note ? html`<div class="cm-note ${view.note.ok ? 'ok' : 'err'}">${view.note.text}</div>` : ''}`;
    if (!view.files) return html`${head}<div class="muted">Comparing with the files now...</div>`;
    if (view.files.length === 0) return html`${head}<div class="muted">The files are exactly as they were in this snapshot.</div>`;
    return html`${head}${view.files.map(fileRowHtml)}`;
  }

  function diffHtml() {
    if (!selectedSnapshot()) return { html: '', runs: 0 };
    if (!view.file) return { html: html`<div class="hv-empty muted">Pick a file to compare the snapshot with the file now.</div>`, runs: 0 };
    if (!view.diff) return { html: html`<div class="muted">loading...</div>`, runs: 0 };
    return renderDiff(view.diff, 'snapshot', 'now');
  }

  function renderDiffColumn() {
    const { html: body, runs } = diffHtml();
    const toolbar = view.file && selectedSnapshot()
      ? html`<div class="cm-toolbar"><span class="cm-path">${view.file}</span><span class="muted">${view.diff ? countText(runs, 'change') : ''}</span></div>`
      : '';
    render(diffBox, html`${toolbar}${body}`);
    const first = diffBox.querySelector('[data-run="1"]');
    if (first) diffBox.scrollTop = Math.max(0, first.offsetTop - diffBox.clientHeight / 2);
  }

  function draw() {
    if (!view.open) return;
    part('.hv-folder').textContent = view.folder ?? '';
    part('.hv-busy').textContent = view.busy ? `${view.busy}...` : '';
    part('[data-hv="save"]').disabled = Boolean(view.busy);
    render(snapsBox, snapsHtml());
    render(filesBox, filesHtml());
    renderDiffColumn();
  }

  // ---- reading

  async function loadDiff() {
    const { folder, selected: id, file } = view;
    if (!id || !file) return;
    const token = ++asked.diff;
    let diff;
    try {
      diff = await ctx.invoke('history_diff', { folder, id, file, ignoreWs: false });
    } catch (error) {
      diff = { old_path: file, new_path: file, base: 'snapshot', binary: false, rows: [], note: errorText(error) };
    }
    if (token !== asked.diff || !view.open || folder !== view.folder || id !== view.selected || file !== view.file) return;
    view.diff = diff;
    renderDiffColumn();
  }

  async function loadChanges() {
    const { folder, selected: id } = view;
    if (!id) return;
    const token = ++asked.changes;
    let files;
    try {
      const answer = await ctx.invoke('history_changes', { folder, id });
      files = Array.isArray(answer) ? answer : [];
    } catch (error) {
      if (token === asked.changes && folder === view.folder && id === view.selected) view.note = { ok: false, text: errorText(error) };
      files = [];
    }
    if (token !== asked.changes || !view.open || folder !== view.folder || id !== view.selected) return;
    view.files = files;
    if (!files.some((file) => file.path === view.file)) {
      view.file = files[0]?.path ?? null;
      view.diff = null;
    }
    draw();
    await loadDiff();
  }

  async function refresh() {
    const folder = view.folder;
    if (!folder) return;
    const token = ++asked.list;
    let snapshots;
    try {
      const answer = await ctx.invoke('history_list', { folder });
      snapshots = Array.isArray(answer) ? answer : [];
    } catch (error) {
      snapshots = [];
      ctx.log('warn', `history: ${errorText(error)}`);
    }
    if (token !== asked.list || !view.open || folder !== view.folder) return;
    view.snapshots = snapshots;
    if (!snapshots.some((snapshot) => snapshot.id === view.selected)) {
      forgetSelection();
      view.selected = snapshots[0]?.id ?? null;
    }
    draw();
    await loadChanges();
  }

  // ---- acting

  async function act(busy, work) {
    if (view.busy) return;
    view.busy = busy;
    draw();
    try {
      view.note = { ok: true, text: await work() };
    } catch (error) {
      view.note = { ok: false, text: errorText(error) };
    }
    view.busy = null;
    await refresh();
  }

  async function save() {
    if (view.busy) return;
    const name = await ctx.askText('Save a snapshot', 'Name it, so you know later what state this was:', '');
    if (name === null) return;
    forgetSelection();
    const folder = view.folder;
    await act('Saving', async () => savedText(await ctx.invoke('history_snapshot', { folder, label: name || 'Snapshot' })));
  }

  async function restore(paths) {
    const snapshot = selectedSnapshot();
    if (!snapshot || view.busy) return;
    const title = snapshotTitle(snapshot);
    const question = paths ? restoreFileQuestion(paths[0], title) : restoreAllQuestion(view.files?.length ?? 0, title);
    if (!(await ctx.confirmDialog(question.title, question.text))) return;
    const { folder } = view;
    await act('Restoring', async () => restoreText(await ctx.invoke('history_restore', { folder, id: snapshot.id, paths })));
  }

  async function remove() {
    const snapshot = selectedSnapshot();
    if (!snapshot || view.busy) return;
    const question = deleteQuestion(snapshotTitle(snapshot));
    if (!(await ctx.confirmDialog(question.title, question.text))) return;
    forgetSelection();
    const { folder } = view;
    await act('Deleting', async () => {
      await ctx.invoke('history_delete', { folder, id: snapshot.id });
      return 'Snapshot deleted.';
    });
  }

  function selectSnapshot(id) {
    if (id === view.selected) return;
    forgetSelection();
    view.selected = id;
    view.note = null;
    draw();
    loadChanges();
  }

  function selectFile(path) {
    if (path === view.file) return;
    view.file = path;
    view.diff = null;
    draw();
    loadDiff();
  }

  // ---- events

  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const button = target.closest('button[data-hv]');
    const what = button?.dataset.hv;
    if (what === 'close') ctx.close();
    else if (what === 'save') save();
    else if (what === 'restoreall') restore(null);
    else if (what === 'delete') remove();
    else if (what === 'restorefile') restore([button.closest('[data-file]').dataset.file]);
    if (button) return;
    const snap = target.closest('.hv-snap[data-snap]');
    if (snap) selectSnapshot(snap.dataset.snap);
    const file = target.closest('.hv-file[data-file]');
    if (file) selectFile(file.dataset.file);
  });

  return {
    open(folder) {
      view.folder = folder;
      view.snapshots = [];
      forgetSelection();
      view.note = null;
      view.open = true;
      root.hidden = false;
      draw();
      refresh();
    },
    hide() {
      view.open = false;
      root.hidden = true;
    },
    isOpen: () => view.open,
  };
}
