// The turn view: what each prompt of one session changed. The session's turns on the left, the
// chosen turn's files in the middle, the chosen file's side-by-side diff on the right.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { countText } from '../core/formats.js';
import { createDiffBrowser, fileRowHtml, noteHtml } from './diff_browser.js';
import {
  MISSING_TURN_NOTE,
  NO_FILES_TEXT,
  RUNNING_TEXT,
  defaultTurnId,
  restoreNote,
  spansRepos,
  statusWord,
  turnEnded,
  turnSubLine,
  turnTitle,
} from './turn_texts.js';

const REWIND_ON = "Open Claude's own rewind menu in the console (conversation and code)";
const REWIND_OFF = 'Available when the session is running and waiting for a prompt';
const REVERT_TURN_TITLE = 'Undo what this turn changed. Files changed again since are left alone.';
const RESTORE_TITLE = 'Put every file back to how it was before this prompt - this turn and everything after it';
const REVERT_FILE_TITLE = 'Put this file back to how it was before the turn';
const RECORDED = 'The revert is recorded, so it can be undone here.';

const HEAD = html`
  <span class="tv-title">Changes</span>
  <span class="tv-where muted"></span>
  <span class="tv-tools">
    <button type="button" data-tv="rewind">Rewind in Claude</button>
    <button type="button" data-tv="close">Close</button>
  </span>`;
const NOTHING_YET = html`<div class="tv-empty muted">Nothing recorded yet.<br>Each prompt you send in a git repository is snapshotted, so you can see and undo what it changed.</div>`;
const PICK_FILE = html`<div class="tv-empty muted">Pick a file to see what changed.</div>`;
const COLUMNS = [
  { cls: 'tv-turns', split: { cssVar: '--tv-turns', min: 200, max: 700 } },
  { cls: 'tv-files', split: { cssVar: '--tv-files', min: 200, max: 700 } },
  { cls: 'tv-diff' },
];
const REVERT_FILE_BUTTON = html`<button type="button" class="tv-file-revert" data-tv="revertFile" title="${REVERT_FILE_TITLE}">Revert</button>`;

// What each undo asks and does: [question, text, command, its arguments].
const UNDO = {
  revertFile: (turn, path) => ['Revert this file?', `${path} goes back to how it was before this turn. ${RECORDED}`, 'turn_revert', { paths: [path] }],
  revertTurn: (turn) => [
    'Revert this turn?',
    `${countText(turn.files?.length ?? 0, 'file')} go back to how they were before this turn. Files changed again since are left alone. ${RECORDED}`,
    'turn_revert',
    { paths: null },
  ],
  restore: () => [
    'Restore files to before this prompt?',
    'Every file goes back to how it was before this prompt - this turn and all later changes, including your own edits since. The restore is recorded, so it can be undone here.',
    'turn_restore_before',
    {},
  ],
};

const selectedTurn = (view) => view.turns.find((turn) => turn.id === view.selected) ?? null;

function turnsHtml(view) {
  if (view.turns.length === 0) return NOTHING_YET;
  const many = spansRepos(view.turns);
  return view.turns.map((turn) => {
    const ended = turnEnded(turn);
    const dot = ended && turn.files?.length ? ' done' : ended ? '' : ' working';
    const marks = `${turn.kind === 'revert' ? ' revert' : ''}${ended ? '' : ' running'}${turn.id === view.selected ? ' sel' : ''}`;
    return html`<div class="tv-turn${marks}" data-turn="${turn.id}">
          <span class="tv-dot${dot}"></span>
          <span class="tv-turn-text"><span class="tv-label" title="${turn.label ?? ''}">${turnTitle(turn)}</span>
          <span class="tv-sub muted">${turnSubLine(turn, many)}</span></span>
        </div>`;
  });
}

function filesHtml(view) {
  const turn = selectedTurn(view);
  const note = noteHtml(view.note);
  if (!turn) return note;
  if (!turnEnded(turn)) return html`${note}<div class="muted">${RUNNING_TEXT}</div>`;
  const files = turn.files ?? [];
  const tools = html`<div class="tv-undo">
      <button type="button" data-tv="revertTurn" title="${REVERT_TURN_TITLE}"${files.length ? '' : html` disabled`}>Revert this turn</button>
      <button type="button" data-tv="restore" title="${RESTORE_TITLE}">Restore to before this prompt</button>
    </div>`;
  if (files.length === 0) return html`${tools}${note}<div class="muted">${NO_FILES_TEXT}</div>`;
  const row = (file) =>
    fileRowHtml({ cls: 'tv-file', file, selected: file.path === view.file, title: `${statusWord(file.status)}: ${file.path}`, button: REVERT_FILE_BUTTON });
  return html`${tools}${note}${files.map(row)}`;
}

// ctx: { doc, invoke, local, close(), confirmDialog(title, text), sessionName(id), canRewind(id), rewind(id),
//        log(level, msg) }
export function createTurnView(ctx) {
  const browser = createDiffBrowser(ctx, { id: 'turnview', prefix: 'tv', head: HEAD, columns: COLUMNS });
  const { root, part } = browser;
  const view = { session: null, turns: [], selected: null, file: null, diff: null, note: null, ignoreWs: false };
  const clearFile = () => Object.assign(view, { file: null, diff: null });

  function drawDiff() {
    const turn = selectedTurn(view);
    browser.drawDiff({
      shown: Boolean(turn && turnEnded(turn)),
      file: view.file,
      diff: view.diff,
      empty: PICK_FILE,
      labels: ['before', 'after'],
      tools: html`
         <label class="tv-ws"><input type="checkbox" data-tv="ws"${view.ignoreWs ? html` checked` : ''}> Ignore whitespace</label>`,
    });
  }

  function draw() {
    if (!browser.isOpen()) return;
    const turn = selectedTurn(view);
    part('.tv-where').textContent = `${ctx.sessionName(view.session)}${turn ? ` - ${turn.repo}` : ''}`;
    const rewind = part('[data-tv="rewind"]');
    const canRewind = Boolean(ctx.canRewind(view.session));
    rewind.disabled = !canRewind;
    rewind.title = canRewind ? REWIND_ON : REWIND_OFF;
    render(part('.tv-turns'), turnsHtml(view));
    render(part('.tv-files'), filesHtml(view));
    drawDiff();
  }

  // ---- reading

  async function loadDiff() {
    const { session, selected: id, file, ignoreWs } = view;
    if (!id || !file) return;
    const diff = await browser.loadDiff(
      () => ctx.invoke('turn_diff', { session, id, file, ignoreWs }),
      { file, base: 'before' },
      () => session === view.session && id === view.selected && file === view.file,
    );
    if (!diff) return;
    view.diff = diff;
    drawDiff();
  }

  function showFile(path) {
    Object.assign(view, { file: path, diff: null });
    draw();
    loadDiff();
  }

  // The first file of an ended turn with files, when none is chosen.
  function openFirstFile() {
    const turn = selectedTurn(view);
    if (!view.file && turn && turnEnded(turn) && turn.files?.length) showFile(turn.files[0].path);
  }

  async function refresh() {
    const turns = await browser.loadFor(() => view.session, (session) => ctx.invoke('turns_list', { session }), 'turns');
    if (!turns) return;
    view.turns = turns;
    if (!selectedTurn(view)) {
      if (view.selected) view.note = { ok: false, text: MISSING_TURN_NOTE };
      view.selected = defaultTurnId(turns);
      clearFile();
    }
    draw();
    openFirstFile();
  }

  // ---- undoing

  async function undo(what, path) {
    const turn = selectedTurn(view);
    if (!turn) return;
    const [question, text, command, extra] = UNDO[what](turn, path);
    if (!(await ctx.confirmDialog(question, text))) return;
    const { session } = view;
    try {
      const result = await ctx.invoke(command, { session, id: turn.id, ...extra });
      view.note = { ok: true, text: restoreNote(result) };
    } catch (error) {
      view.note = { ok: false, text: `Could not restore: ${errorText(error)}` };
    }
    if (!browser.isOpen() || session !== view.session) return;
    // The default turn is chosen again; the recorded revert is listed as a turn of its own.
    view.selected = null;
    clearFile();
    await refresh();
  }

  // ---- events

  browser.onClick(
    'tv',
    {
      close: () => ctx.close(),
      rewind: () => ctx.rewind(view.session),
      revertTurn: () => undo('revertTurn'),
      restore: () => undo('restore'),
      revertFile: (target) => undo('revertFile', target.closest('.tv-file[data-file]')?.dataset.file),
    },
    (target) => {
      const turn = target.closest('.tv-turn[data-turn]')?.dataset.turn;
      if (turn && turn !== view.selected) {
        Object.assign(view, { selected: turn, note: null });
        clearFile();
        draw();
        openFirstFile();
      }
      const file = target.closest('.tv-file[data-file]')?.dataset.file;
      if (file && file !== view.file) showFile(file);
    },
  );
  root.addEventListener('change', (event) => {
    if (!(event.target instanceof Element) || event.target.dataset.tv !== 'ws') return;
    view.ignoreWs = event.target.checked;
    view.diff = null;
    drawDiff();
    loadDiff();
  });

  return {
    open(session, turnId = null) {
      Object.assign(view, { session, turns: [], selected: turnId ?? null, note: null });
      clearFile();
      browser.show();
      draw();
      return refresh();
    },
    hide: browser.hide,
    refresh,
    isOpen: browser.isOpen,
    get currentSession() {
      return view.session;
    },
  };
}
