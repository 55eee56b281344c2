// The background shells as a pane of the window: the line under session rows, the session bar's
// button and tag, the shell dock, and stopping shells; its hooks draw the line and follow the session.
import './shells.css';
import { consoleLook, id8 } from '../core/index.js';
import { backgroundDetail, backgroundSummary } from '../core/background.js';
import { editorArgs } from '../core/editor.js';
import { createShellDock } from './shelldock.js';
import { STOP_ALL_TITLE, STOP_CONFIRM_TEXT, liveShells, plural, shellContext, shellName, stopOutcome } from './model.js';
import { shellLineHtml } from './view.js';

const REFRESH_AFTER_STOP_MS = 1200;

// The bar's own two elements; the rest of the bar belongs to the session header.
function barElements(doc) {
  const bar = doc.getElementById('bar');
  let button = doc.getElementById('btnShells');
  if (!button) {
    button = doc.createElement('button');
    button.id = 'btnShells';
    button.type = 'button';
    button.hidden = true;
    button.title = 'Commands Claude runs in the background here';
    bar.appendChild(button);
  }
  let tag = doc.getElementById('barBg');
  if (!tag) {
    tag = doc.createElement('span');
    tag.id = 'barBg';
    tag.className = 'tag bg-tag';
    tag.hidden = true;
    bar.appendChild(tag);
  }
  return { button, tag };
}

function buildShells(page, { console: terminals }) {
  const { doc, win } = page;
  let look = consoleLook(page.state.settings, win.matchMedia?.('(prefers-color-scheme: dark)').matches ?? true);
  const invoke = (name, args = {}) => page.call(name, args);
  const folded = new Set();
  const memo = (id) => page.sessions.memo(id);
  const context = (id) => shellContext(page.sessions.get(id), memo(id));
  const shellsOf = (id) => {
    const shells = memo(id).digest?.shells;
    return Array.isArray(shells) ? shells : [];
  };
  const live = (id) => liveShells(shellsOf(id), context(id));

  async function stop(id, tasks) {
    const session = memo(id);
    try {
      const rows = await invoke('shell_stop', { session: id, tasks });
      const outcome = stopOutcome(rows);
      session.shellsStopped = new Set([...(session.shellsStopped ?? []), ...outcome.stopped]);
      session.shellsGone = new Set([...(session.shellsGone ?? []), ...outcome.gone]);
      if (outcome.note) page.showNote(outcome.note, 'err');
      page.log('info', `shells ${id8(id)}: ${outcome.stopped.length} stopped, ${outcome.failed} not`);
    } catch (error) {
      page.showNote(`Could not stop it: ${error?.message ?? error}`, 'err');
    }
    page.refreshDigest(id, REFRESH_AFTER_STOP_MS);
    page.renderAll();
  }

  async function confirmStop(id, shell) {
    const name = shell ? shellName(shell) : '';
    const ok = await page.confirmDialog('Stop this command?', `${name ? `"${name}"` : 'It'}${STOP_CONFIRM_TEXT}`);
    if (ok) await stop(id, [shell.id]);
  }

  async function stopAll(id) {
    const tasks = live(id).map((shell) => shell.id);
    const ok = await page.confirmDialog(
      STOP_ALL_TITLE,
      `${tasks.length} commands this session left running end now, with whatever they started. Claude is told each one ended.`,
    );
    if (ok) await stop(id, tasks);
  }

  const dock = createShellDock({
    invoke,
    model: page.sessions,
    look: () => look,
    context,
    refreshDigest: (id, delay) => page.refreshDigest(id, delay),
    stop,
    stopAll,
    openFile: (path) => {
      invoke('open_in_editor', editorArgs(page.state.settings, path)).catch((error) =>
        page.showNote(`Could not open the file: ${error?.message ?? error}`, 'err'),
      );
    },
    showNote: page.showNote,
    ui: () => page.state.ui,
    saveSoon: () => page.saveSoon(),
    refit: () => terminals.consoles.refitActive(),
    focusConsole: () => terminals.consoles.focusActive(),
    log: page.log,
  });

  // The line under a session row, only while shells run there.
  function rowBelow(record) {
    const shells = live(record.id);
    if (shells.length === 0) return '';
    return shellLineHtml(record.id, shells, { open: !folded.has(record.id), hosted: context(record.id).hosted });
  }

  function onLine(event) {
    const target = event.target instanceof Element ? event.target : null;
    const line = target?.closest('.sh-line');
    if (!line) return;
    event.stopPropagation();
    const id = line.dataset.session;
    if (target.closest('.sh-fold')) {
      if (folded.has(id)) folded.delete(id);
      else folded.add(id);
      page.renderAll();
      return;
    }
    const row = target.closest('.sh-row');
    if (!row) return;
    const shell = shellsOf(id).find((item) => item.id === row.dataset.task);
    if (target.closest('.sh-stop')) {
      confirmStop(id, shell);
      return;
    }
    if (page.sessions.activeId !== id) page.selectSession(id);
    dock.toggle(id, row.dataset.task);
    page.renderAll();
  }
  const panel = doc.getElementById('panel');
  panel.addEventListener('click', onLine, true);
  panel.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        if (event.target instanceof Element && event.target.closest('.sh-line')) {
          event.preventDefault();
          onLine(event);
        }
      }
    },
    true,
  );

  const { button, tag } = barElements(doc);
  button.addEventListener('click', () => {
    const id = page.sessions.activeId;
    if (id) dock.toggle(id);
    renderBar();
  });
  tag.addEventListener('click', () => {
    const id = page.sessions.activeId;
    if (id && shellsOf(id).length > 0) dock.open(id);
    renderBar();
  });

  function renderBar() {
    const id = page.sessions.activeId;
    const record = id ? page.sessions.get(id) : null;
    const count = record ? live(id).length : 0;
    button.hidden = count === 0;
    button.textContent = plural(count, 'shell');
    button.setAttribute('aria-pressed', String(Boolean(id) && dock.shows(id)));
    const items = record ? memo(id).background : null;
    const running = Boolean(record?.running || record?.external);
    const showTag = running && !['working', 'starting'].includes(record?.status) && Array.isArray(items) && items.length > 0;
    tag.hidden = !showTag;
    if (showTag) {
      tag.textContent = backgroundSummary(items);
      tag.title = backgroundDetail(items);
    }
  }

  page.on('render', () => {
    renderBar();
    dock.render();
  });
  page.on('look', (next) => {
    look = next;
    dock.applyLook(next);
  });
  return { dock, stop, rowBelow };
}

export const shellsPane = {
  id: 'shells',
  needs: ['console'],
  build: buildShells,
  hooks: {
    rowBelow: (shells, record) => shells.rowBelow(record),
    closeShellDockFor: (shells, id) => shells.dock.follow(id),
  },
};
