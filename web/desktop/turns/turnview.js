// The turn view: what each prompt of one session changed. The session's turns on the left, the
// chosen turn's files in the middle, the chosen file's side-by-side diff on the right.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { splitBar, wireSplitters } from '../core/splits.js';
import { renderDiff } from '../core/diff_view.js';
import { splitPath } from '../core/paths.js';
import { countText } from '../core/formats.js';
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

const MARKUP = html`
<div class="tv-head">
  <span class="tv-title">Changes</span>
  <span class="tv-where muted"></span>
  <span class="tv-tools">
    <button type="button" data-tv="rewind">Rewind in Claude</button>
    <button type="button" data-tv="close">Close</button>
  </span>
</div>
<div class="tv-body">
  <div class="tv-turns"></div>
  ${splitBar({ cssVar: '--tv-turns', min: 200, max: 700 })}
  <div class="tv-files"></div>
  ${splitBar({ cssVar: '--tv-files', min: 200, max: 700 })}
  <div class="tv-diff"></div>
</div>`;

// ctx: { doc, invoke, local, close(), confirmDialog(title, text), sessionName(id), canRewind(id), rewind(id),
//        log(level, msg) }
export function createTurnView(ctx) {
  const { doc } = ctx;
  const root = doc.getElementById('turnview');
  root.classList.add('tv-view');
  render(root, MARKUP);
  const part = (selector) => root.querySelector(selector);
  const turnsBox = part('.tv-turns');
  const filesBox = part('.tv-files');
  const diffBox = part('.tv-diff');
  wireSplitters(part('.tv-body'), ctx.local, doc);

  const view = { open: false, session: null, turns: [], selected: null, file: null, diff: null, note: null, ignoreWs: false };
  const asked = { list: 0, diff: 0 };

  const selectedTurn = () => view.turns.find((turn) => turn.id === view.selected) ?? null;

  function clearFile() {
    view.file = null;
    view.diff = null;
  }

  // ---- rendering

  function turnsHtml() {
    if (view.turns.length === 0) {
      return html`<div class="tv-empty muted">Nothing recorded yet.<br>Each prompt you send in a git repository is snapshotted, so you can see and undo what it changed.</div>`;
    }
    const many = spansRepos(view.turns);
    return view.turns
      .map((turn) => {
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

  function fileRowHtml(file) {
    const { folder, name } = splitPath(file.path);
    return html`<div class="tv-file l-${file.status}${file.path === view.file ? ' sel' : ''}" data-file="${file.path}" title="${`${statusWord(file.status)}: ${file.path}`}">
      <span class="cm-letter">${file.status}</span><span class="cm-fname">${name}</span><span class="cm-fdir">${folder}</span>
      <button type="button" class="tv-file-revert" data-tv="revertFile" title="${REVERT_FILE_TITLE}">Revert</button>
    </div>`;
  }

  function filesHtml() {
    const turn = selectedTurn();
    const note = view.note ? html`<div class="cm-note ${view.note.ok ? 'ok' : 'err'}">${view.note.text}</div>` : '';
    if (!turn) return note;
    if (!turnEnded(turn)) return html`${note}<div class="muted">${RUNNING_TEXT}</div>`;
    const files = turn.files ?? [];
    const tools = html`<div class="tv-undo">
      <button type="button" data-tv="revertTurn" title="${REVERT_TURN_TITLE}"${files.length ? '' : ' disabled'}>Revert this turn</button>
      <button type="button" data-tv="restore" title="${RESTORE_TITLE}">Restore to before this prompt</button>
    </div>`;
    if (files.length === 0) return html`${tools}${note}<div class="muted">${NO_FILES_TEXT}</div>`;
    return html`${tools}${note}${files.map(fileRowHtml)}`;
  }

  function renderDiffColumn() {
    const turn = selectedTurn();
    let body = '';
    let runs = 0;
    if (turn && turnEnded(turn)) {
      if (!view.file) body = html`<div class="tv-empty muted">Pick a file to see what changed.</div>`;
      else if (!view.diff) body = html`<div class="muted">loading...</div>`;
      else ({ html: body, runs } = renderDiff(view.diff, 'before', 'after'));
    }
    const toolbar = view.file
      ? html`<div class="cm-toolbar"><span class="cm-path">${view.file}</span><span class="muted">${view.diff ? countText(runs, 'change') : ''}</span>
         <label class="tv-ws"><input type="checkbox" data-tv="ws"${view.ignoreWs ? ' checked' : ''}> Ignore whitespace</label></div>`
      : '';
    render(diffBox, html`${toolbar}${body}`);
    const first = diffBox.querySelector('[data-run="1"]');
    if (first) diffBox.scrollTop = Math.max(0, first.offsetTop - diffBox.clientHeight / 2);
  }

  function draw() {
    if (!view.open) return;
    const turn = selectedTurn();
    part('.tv-where').textContent = `${ctx.sessionName(view.session)}${turn ? ` - ${turn.repo}` : ''}`;
    const rewind = part('[data-tv="rewind"]');
    const canRewind = Boolean(ctx.canRewind(view.session));
    rewind.disabled = !canRewind;
    rewind.title = canRewind ? REWIND_ON : REWIND_OFF;
    render(turnsBox, turnsHtml());
    render(filesBox, filesHtml());
    renderDiffColumn();
  }

  // ---- reading

  async function loadDiff() {
    const { session, selected: id, file, ignoreWs } = view;
    if (!id || !file) return;
    const token = ++asked.diff;
    let diff;
    try {
      diff = await ctx.invoke('turn_diff', { session, id, file, ignoreWs });
    } catch (error) {
      diff = { old_path: file, new_path: file, base: 'before', binary: false, rows: [], note: errorText(error) };
    }
    if (token !== asked.diff || !view.open || session !== view.session || id !== view.selected || file !== view.file) return;
    view.diff = diff;
    renderDiffColumn();
  }

  // The first file of an ended turn with files, when none is chosen.
  function openFirstFile() {
    const turn = selectedTurn();
    if (view.file || !turn || !turnEnded(turn) || !turn.files?.length) return;
    view.file = turn.files[0].path;
    view.diff = null;
    draw();
    loadDiff();
  }

  async function refresh() {
    const session = view.session;
    if (!session) return;
    const token = ++asked.list;
    let turns;
    try {
      const answer = await ctx.invoke('turns_list', { session });
      turns = Array.isArray(answer) ? answer : [];
    } catch (error) {
      turns = [];
      ctx.log('warn', `turns: ${errorText(error)}`);
    }
    if (token !== asked.list || !view.open || session !== view.session) return;
    view.turns = turns;
    if (!selectedTurn()) {
      if (view.selected) view.note = { ok: false, text: MISSING_TURN_NOTE };
      view.selected = defaultTurnId(turns);
      clearFile();
    }
    draw();
    openFirstFile();
  }

  function selectTurn(id) {
    if (id === view.selected) return;
    view.selected = id;
    view.note = null;
    clearFile();
    draw();
    openFirstFile();
  }

  function selectFile(path) {
    if (path === view.file) return;
    view.file = path;
    view.diff = null;
    draw();
    loadDiff();
  }

  // ---- undoing

  const UNDO = {
    revertFile: (turn, path) => [
      'Revert this file?',
      `${path} goes back to how it was before this turn. ${RECORDED}`,
      'turn_revert',
      { paths: [path] },
    ],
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

  async function undo(what, path) {
    const turn = selectedTurn();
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
    if (!view.open || session !== view.session) return;
    // The default turn is chosen again; the recorded revert is listed as a turn of its own.
    view.selected = null;
    clearFile();
    await refresh();
  }

  // ---- events

  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const what = target.closest('button[data-tv]')?.dataset.tv;
    if (what === 'close') return ctx.close();
    if (what === 'rewind') return ctx.rewind(view.session);
    if (what === 'revertTurn' || what === 'restore') return undo(what);
    if (what === 'revertFile') return undo(what, target.closest('.tv-file[data-file]')?.dataset.file);
    const turn = target.closest('.tv-turn[data-turn]');
    if (turn) selectTurn(turn.dataset.turn);
    const file = target.closest('.tv-file[data-file]');
    if (file) selectFile(file.dataset.file);
  });
  root.addEventListener('change', (event) => {
    if (!(event.target instanceof Element) || event.target.dataset.tv !== 'ws') return;
    view.ignoreWs = event.target.checked;
    view.diff = null;
    renderDiffColumn();
    loadDiff();
  });

  return {
    open(session, turnId = null) {
      view.session = session;
      view.turns = [];
      view.selected = turnId ?? null;
      view.note = null;
      clearFile();
      view.open = true;
      root.hidden = false;
      draw();
      return refresh();
    },
    hide() {
      view.open = false;
      root.hidden = true;
    },
    refresh,
    isOpen: () => view.open,
    get currentSession() {
      return view.session;
    },
  };
}
