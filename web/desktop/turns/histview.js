// The local history view: the snapshots of one folder, the files that differ from the folder now,
// a file's side-by-side diff, and restoring, saving and deleting snapshots.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { createDiffBrowser, fileRowHtml, noteHtml } from './diff_browser.js';
import {
  changeWord,
  deleteQuestion,
  restoreAllQuestion,
  restoreFileQuestion,
  restoreText,
  retentionText,
  savedText,
  snapshotSub,
  snapshotTitle,
} from './history_texts.js';

const HEAD = html`
  <span class="hv-title">Local history</span>
  <span class="hv-folder muted"></span>
  <span class="hv-busy muted"></span>
  <span class="hv-tools">
    <button type="button" data-hv="save" title="Save the files as they are now, with a name. Kept until you delete it.">Save a snapshot now</button>
    <button type="button" data-hv="close">Close</button>
  </span>`;
const NO_SNAPSHOTS = html`<div class="hv-empty muted">No snapshots of this folder yet.<br>One is taken before every prompt you send here, and you can save one now.</div>`;
const PICK_FILE = html`<div class="hv-empty muted">Pick a file to compare the snapshot with the file now.</div>`;
const COLUMNS = [
  { cls: 'hv-snaps', split: { cssVar: '--hv-snaps', min: 200, max: 700 } },
  { cls: 'hv-files', split: { cssVar: '--hv-files', min: 200, max: 700 } },
  { cls: 'hv-diff' },
];
const RESTORE_FILE_BUTTON = html`<button type="button" data-hv="restorefile" title="Put this file back to how it was in the snapshot">Restore</button>`;

const selectedSnapshot = (view) => view.snapshots.find((snapshot) => snapshot.id === view.selected) ?? null;

function snapsHtml(view, keepDays) {
  const rows = view.snapshots.map((snapshot) => {
    const marks = `${snapshot.kind === 'manual' ? ' done' : ''}${snapshot.kind === 'safety' ? ' revert' : ''}`;
    return html`<div class="hv-snap${snapshot.id === view.selected ? ' sel' : ''}" data-snap="${snapshot.id}">
        <span class="hv-dot${marks}"></span>
        <span class="hv-snap-text"><span class="hv-snap-title" title="${snapshot.label}">${snapshotTitle(snapshot)}</span>
        <span class="hv-sub muted">${snapshotSub(snapshot)}</span></span>
      </div>`;
  });
  return html`${rows.length ? rows : NO_SNAPSHOTS}<div class="hv-keep muted small">${retentionText(keepDays)}</div>`;
}

function filesHtml(view) {
  if (!selectedSnapshot(view)) return '';
  const busy = Boolean(view.busy);
  const none = !view.files || view.files.length === 0;
  const head = html`<div class="hv-actions">
      <button type="button" data-hv="restoreall" title="Put every file back to how it was in this snapshot. The current state is saved first."${none || busy ? html` disabled` : ''}>Restore everything</button>
      <button type="button" data-hv="delete" title="Delete this snapshot"${busy ? html` disabled` : ''}>Delete snapshot</button>
    </div>${noteHtml(view.note)}`;
  if (!view.files) return html`${head}<div class="muted">Comparing with the files now...</div>`;
  if (view.files.length === 0) return html`${head}<div class="muted">The files are exactly as they were in this snapshot.</div>`;
  const row = (file) =>
    fileRowHtml({ cls: 'hv-file', file, selected: file.path === view.file, title: `${changeWord(file.status)}: ${file.path}`, button: RESTORE_FILE_BUTTON });
  return html`${head}${view.files.map(row)}`;
}

// ctx: { doc, invoke, local, close(), confirmDialog(title, text), askText(title, label, initial),
//        keepDays(), log(level, msg) }
export function createHistoryView(ctx) {
  const browser = createDiffBrowser(ctx, { id: 'histview', prefix: 'hv', head: HEAD, columns: COLUMNS });
  const { part } = browser;
  // `files`: null until they are compared with the folder now.
  const view = { folder: null, snapshots: [], selected: null, files: null, file: null, diff: null, note: null, busy: null };

  function forgetSelection() {
    Object.assign(view, { selected: null, files: null, file: null, diff: null });
  }

  const drawDiff = () =>
    browser.drawDiff({ shown: Boolean(selectedSnapshot(view)), file: view.file, diff: view.diff, empty: PICK_FILE, labels: ['snapshot', 'now'] });

  function draw() {
    if (!browser.isOpen()) return;
    part('.hv-folder').textContent = view.folder ?? '';
    part('.hv-busy').textContent = view.busy ? `${view.busy}...` : '';
    part('[data-hv="save"]').disabled = Boolean(view.busy);
    render(part('.hv-snaps'), snapsHtml(view, ctx.keepDays()));
    render(part('.hv-files'), filesHtml(view));
    drawDiff();
  }

  // ---- reading

  async function loadDiff() {
    const { folder, selected: id, file } = view;
    if (!id || !file) return;
    const diff = await browser.loadDiff(
      () => ctx.invoke('history_diff', { folder, id, file, ignoreWs: false }),
      { file, base: 'snapshot' },
      () => folder === view.folder && id === view.selected && file === view.file,
    );
    if (!diff) return;
    view.diff = diff;
    drawDiff();
  }

  async function loadChanges() {
    const { folder, selected: id } = view;
    if (!id) return;
    const wanted = () => folder === view.folder && id === view.selected;
    const files = await browser.loadList(() => ctx.invoke('history_changes', { folder, id }), {
      kind: 'changes',
      wanted,
      failed(error, newest) {
        if (newest() && wanted()) view.note = { ok: false, text: errorText(error) };
      },
    });
    if (!files) return;
    view.files = files;
    if (!files.some((file) => file.path === view.file)) Object.assign(view, { file: files[0]?.path ?? null, diff: null });
    draw();
    await loadDiff();
  }

  async function refresh() {
    const snapshots = await browser.loadFor(() => view.folder, (folder) => ctx.invoke('history_list', { folder }), 'history');
    if (!snapshots) return;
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
    const snapshot = selectedSnapshot(view);
    if (!snapshot || view.busy) return;
    const title = snapshotTitle(snapshot);
    const question = paths ? restoreFileQuestion(paths[0], title) : restoreAllQuestion(view.files?.length ?? 0, title);
    if (!(await ctx.confirmDialog(question.title, question.text))) return;
    const { folder } = view;
    await act('Restoring', async () => restoreText(await ctx.invoke('history_restore', { folder, id: snapshot.id, paths })));
  }

  async function remove() {
    const snapshot = selectedSnapshot(view);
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

  // ---- events

  browser.onClick(
    'hv',
    {
      close: () => ctx.close(),
      save,
      restoreall: () => restore(null),
      delete: remove,
      restorefile: (target) => restore([target.closest('[data-file]').dataset.file]),
    },
    (target) => {
      const snap = target.closest('.hv-snap[data-snap]')?.dataset.snap;
      if (snap && snap !== view.selected) {
        forgetSelection();
        Object.assign(view, { selected: snap, note: null });
        draw();
        loadChanges();
      }
      const file = target.closest('.hv-file[data-file]')?.dataset.file;
      if (file && file !== view.file) {
        Object.assign(view, { file, diff: null });
        draw();
        loadDiff();
      }
    },
  );

  return {
    open(folder) {
      forgetSelection();
      Object.assign(view, { folder, snapshots: [], note: null });
      browser.show();
      draw();
      refresh();
    },
    hide: browser.hide,
    isOpen: browser.isOpen,
  };
}
