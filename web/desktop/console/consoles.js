// The console views of all sessions, kept in `terms`: made on first need, fed by pty-output,
// shown one at a time, and given dropped files.
import '@xterm/xterm/css/xterm.css';
import './console.css';
import { ConsoleView } from './console_view.js';
import { PathResolver } from './path_links.js';
import { droppedPathsText } from './quote.js';
import { decodeBase64 } from './bytes.js';
import { id8 } from '../core/hook_events.js';
import { screenStep } from '../core/status.js';

const MOUSE_NOTE =
  "Claude's full-screen view handles the mouse itself. Hold Shift while you drag to select text here - then Ctrl+C copies it and Quote in reply quotes it.";

// Tells the back end once a batch is written, so a console the page is far behind waits for it,
// whether the console is in view (one out of sight may have less in flight) and, for the one in
// view, how many plain lines its terminal keeps of what follows, so the back end may leave out the
// rest of a flood before it travels.
function acknowledger(invoke, id, count, view) {
  return (keep = 0) => {
    const shown = Boolean(view?.visible);
    const args = { id, bytes: count, shown };
    if (shown && keep > 0) args.keep = keep;
    invoke('session_ack', args).catch(() => {});
  };
}

// A text's plain end as its host says, where it can hold.
function plainEnd(chunk, plain) {
  return typeof chunk === 'string' && Number.isInteger(plain) && plain >= 0 && plain <= chunk.length ? plain : undefined;
}

// ctx: invoke, openUrl, model (SessionModel), settings(), look(), activeId(),
// showNote(text, kind, ms), log(level, msg), renderAll(), saveSoon(), onSelection(id, text, anchor)
export function createConsoles(ctx) {
  const host = document.getElementById('terms');
  const views = new Map();
  const resolver = new PathResolver(ctx.invoke);
  let mouseNoted = false;

  const viewCtx = {
    invoke: ctx.invoke,
    openUrl: ctx.openUrl,
    resolver,
    settings: () => ctx.settings(),
    look: () => ctx.look(),
    cwdOf: (id) => ctx.model.get(id)?.cwd ?? '',
    showNote: (...args) => ctx.showNote(...args),
    onMode(id, mode) {
      const record = ctx.model.get(id);
      if (!record || record.permMode === mode) return;
      record.permMode = mode;
      ctx.renderAll();
      ctx.saveSoon();
    },
    onPrompt(id, from, to) {
      const record = ctx.model.get(id);
      const step = screenStep(record, from, to);
      if (!step.status) return;
      ctx.log('info', `status ${id8(id)} ${record.status} -> ${step.status} (screen)`);
      record.status = step.status;
      record.lastMsg = step.text;
      delete record.ask;
      record.lastEvent = Date.now();
      ctx.renderAll();
      ctx.saveSoon();
    },
    onSelection(id, text, anchor) {
      if (id === ctx.activeId()) ctx.onSelection?.(id, text, anchor);
    },
    onMouseDrag() {
      if (mouseNoted) return;
      mouseNoted = true;
      ctx.showNote(MOUSE_NOTE, 'warn', 10000);
    },
  };

  function ensure(id) {
    let view = views.get(id);
    if (!view) views.set(id, (view = new ConsoleView(id, host, viewCtx)));
    return view;
  }

  // The window's shell sends text with the count of bytes it stands for and where its plain text
  // ends; other hosts base64.
  function output({ id, data, text, bytes, plain }) {
    const chunk = typeof text === 'string' ? text : decodeBase64(data);
    const view = views.get(id);
    const done = acknowledger(ctx.invoke, id, typeof text === 'string' ? Number(bytes) || 0 : chunk.length, view);
    if (view) view.write(chunk, done, plainEnd(chunk, plain));
    else done();
  }

  function active() {
    return views.get(ctx.activeId()) ?? null;
  }

  // Shows the session's console and hides the others; none hides all.
  function showOnly(id) {
    for (const [other, view] of views) if (other !== id) view.hide();
    if (id != null) ensure(id).show();
  }

  function dispose(id) {
    views.get(id)?.dispose();
    views.delete(id);
  }

  function isOverTerms(x, y) {
    const box = host.getBoundingClientRect();
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
  }

  // The shell hands dropped files over with their paths; the position is in the page's pixels.
  function drop(payload) {
    host.classList.remove('dropping');
    if (payload?.type !== 'drop') return;
    const view = active();
    const paths = Array.isArray(payload.paths) ? payload.paths.map(String) : [];
    const at = payload.position ?? {};
    if (!view || paths.length === 0 || !isOverTerms(Number(at.x), Number(at.y))) return;
    view.paste(droppedPathsText(paths));
    ctx.log('info', `dropped ${paths.length} path(s) on ${String(view.id).slice(0, 8)}`);
  }

  function watchDrag() {
    const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
    window.addEventListener('dragover', (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      host.classList.toggle('dropping', Boolean(active()) && isOverTerms(event.clientX, event.clientY));
    });
    window.addEventListener('dragleave', (event) => {
      if (event.relatedTarget === null) host.classList.remove('dropping');
    });
    // The paths come with the shell's drop event; the page's own drop only ends the hover.
    window.addEventListener('drop', (event) => {
      if (hasFiles(event)) event.preventDefault();
      host.classList.remove('dropping');
    });
  }

  // The shell hands dropped files over as its drag-drop event; the page's own drag events
  // only mark the console area while files hover over it.
  function watchDrops(onDragDrop) {
    watchDrag();
    return onDragDrop(({ payload }) => drop(payload));
  }

  return {
    view: (id) => views.get(id) ?? null,
    ensure,
    output,
    active,
    showOnly,
    dispose,
    drop,
    watchDrops,
    notice: (id, text) => ensure(id).notice(text),
    refitActive: () => active()?.refit(),
    focusActive: () => active()?.focus(),
    pin: (id, size) => views.get(id)?.pin(size),
    applyLook(look) {
      for (const view of views.values()) view.applyLook(look);
    },
  };
}
