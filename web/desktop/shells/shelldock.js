// The shell dock under the console: one background shell's output, followed while it runs, and its
// Stop, Copy and Open file buttons.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import { el, region } from '../core/dom.js';
import {
  EMPTY_NOTE,
  GONE_NOTE,
  commandHead,
  controlsAsBlanks,
  copyText,
  cutNote,
  infoLine,
  liveShells,
  pickShell,
  shellName,
  shellState,
} from './model.js';

const FULL_READ_BYTES = 1048576;
const POLL_MS = 1000;
const DIGEST_EVERY_MS = 4000;
const DEFAULT_HEIGHT = 260;

function decodeBase64(text) {
  const raw = atob(text ?? '');
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i += 1) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

// The output of the chosen shell in a read-only terminal: read whole, then followed while the shell
// runs, and copied.
function createOutput(sd) {
  const { ctx, dock } = sd;
  let terminal = null;
  let fit = null;
  let bytes = 0;
  let generation = 0;
  let reading = false;
  let poll = null;
  let lastDigest = 0;

  function ensureTerminal() {
    if (terminal) return;
    const look = ctx.look();
    terminal = new Terminal({
      fontFamily: look.fontFamily,
      fontSize: Math.max(10, look.fontSize - 1),
      lineHeight: 1.1,
      scrollback: 20000,
      convertEol: true,
      disableStdin: true,
      cursorStyle: 'bar',
      cursorBlink: false,
      cursorInactiveStyle: 'none',
      theme: look.theme,
      minimumContrastRatio: look.minimumContrastRatio,
    });
    fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(sd.logBox);
  }

  function refitSoon() {
    requestAnimationFrame(() => {
      try {
        fit?.fit();
      } catch {
        // not laid out yet
      }
      ctx.refit();
    });
  }

  function dim(text) {
    terminal.write(`\x1b[2m${text}\x1b[0m\r\n`);
  }

  function resetOutput() {
    terminal?.reset();
    bytes = 0;
    generation += 1;
  }

  async function read(full) {
    if (reading || !dock.open || !dock.shellId) return;
    reading = true;
    const mine = generation;
    const args = { session: dock.session, task: dock.shellId };
    if (!full) args.from = bytes;
    let again = false;
    try {
      const chunk = await ctx.invoke('shell_log', args);
      if (mine !== generation) return;
      if (full && chunk.missing) {
        dim(GONE_NOTE);
        return;
      }
      if (!full && chunk.size < bytes) {
        resetOutput();
        again = 'full';
        return;
      }
      if (full && chunk.cut) dim(cutNote(chunk.size));
      const data = decodeBase64(chunk.data);
      if (data.length > 0) terminal.write(data);
      else if (full && chunk.size === 0) dim(EMPTY_NOTE);
      bytes = chunk.from + data.length;
      if (data.length >= FULL_READ_BYTES) again = 'follow';
    } catch (error) {
      if (mine === generation && full) dim(controlsAsBlanks(error?.message ?? error));
    } finally {
      reading = false;
    }
    if (again) read(again === 'full');
  }

  function stopPolling() {
    if (poll !== null) clearInterval(poll);
    poll = null;
  }

  function isLive(shell) {
    return Boolean(shell) && shellState(shell, ctx.context(dock.session)).live;
  }

  function tick() {
    if (!dock.open) return stopPolling();
    if (!isLive(sd.currentShell())) {
      stopPolling();
      read(false);
      return;
    }
    read(false);
    if (Date.now() - lastDigest >= DIGEST_EVERY_MS) {
      lastDigest = Date.now();
      ctx.refreshDigest(dock.session, 0);
    }
  }

  function startPolling() {
    if (poll === null && isLive(sd.currentShell())) poll = setInterval(tick, POLL_MS);
  }

  function pick(shellId) {
    if (dock.shellId === shellId && terminal) return;
    dock.shellId = shellId;
    ensureTerminal();
    resetOutput();
    stopPolling();
    if (shellId) {
      read(true);
      startPolling();
    }
  }

  function copyOutput() {
    const buffer = terminal?.buffer.active;
    const lines = [];
    for (let i = 0; buffer && i < buffer.length; i += 1) lines.push(buffer.getLine(i)?.translateToString(true) ?? '');
    navigator.clipboard
      .writeText(copyText(lines))
      .then(() => ctx.showNote('The output is on the clipboard.', 'warn', 3000))
      .catch(() => ctx.showNote('Could not copy the output.', 'err'));
  }

  return {
    ensureTerminal,
    refitSoon,
    resetOutput,
    stopPolling,
    startPolling,
    tick,
    pick,
    copyOutput,
    polling: () => poll !== null,
    hasTerminal: () => terminal !== null,
    // What was read so far is dropped; an answer still on its way is not written.
    forget: () => (generation += 1),
    applyLook(look) {
      if (!terminal) return;
      terminal.options.theme = look.theme;
      terminal.options.fontFamily = look.fontFamily;
      terminal.options.fontSize = Math.max(10, look.fontSize - 1);
      refitSoon();
    },
  };
}

function infoButtons(sd, output, shell, state, hosted) {
  const { ctx, dock } = sd;
  const buttons = [];
  if (state.live && hosted) {
    buttons.push(
      el('button', {
        type: 'button',
        class: 'sh-stop-one',
        text: 'Stop',
        title: 'End this command and what it started. Claude is told it ended.',
        onclick: () => ctx.stop(dock.session, [shell.id]),
      }),
    );
  } else if (state.live) {
    buttons.push(el('span', { class: 'tb-muted', text: 'stop it in its console' }));
  }
  buttons.push(el('button', { type: 'button', text: 'Copy', onclick: output.copyOutput }));
  if (shell.output) buttons.push(el('button', { type: 'button', text: 'Open file', onclick: () => ctx.openFile(shell.output) }));
  return buttons;
}

// The dock's shells and the chosen one's state, command and buttons. A redraw takes away the button
// that had the focus: the focus stays in the dock (on that shell again, else the dock), where Esc closes it.
function drawDock(sd, output) {
  const { dock, box, list } = sd;
  if (!dock.open) return;
  const focused = box.contains(document.activeElement) ? document.activeElement : null;
  fillDock(sd, output);
  if (!focused || focused.isConnected) return;
  const task = focused.dataset.task;
  const again = task ? [...list.querySelectorAll('.sh-item')].find((item) => item.dataset.task === task) : null;
  (again ?? box).focus({ preventScroll: true });
}

function fillDock(sd, output) {
  const { ctx, dock, list, info, stopAll } = sd;
  const context = ctx.context(dock.session);
  const shells = sd.digestShells(dock.session);
  const live = liveShells(shells, context);
  stopAll.hidden = !(context.hosted && live.length > 1);
  stopAll.textContent = `Stop all ${live.length}`;
  const shown = [...live];
  const current = sd.currentShell();
  if (current && !shown.includes(current)) shown.push(current);
  list.replaceChildren(
    ...shown.map((shell) => {
      const state = shellState(shell, context);
      return el(
        'button',
        {
          type: 'button',
          class: `sh-item ${state.cls}${shell.id === dock.shellId ? ' sel' : ''}`,
          dataset: { task: shell.id },
          onclick: () => {
            output.pick(shell.id);
            drawDock(sd, output);
          },
        },
        el('span', { class: 'sh-name', text: shellName(shell) }),
        el('span', { class: 'sh-state', text: state.label }),
      );
    }),
  );
  if (shells.length === 0) {
    info.replaceChildren(el('span', { class: 'tb-muted', text: 'Nothing runs in the background in this session.' }));
    return;
  }
  if (!current) {
    info.replaceChildren(el('span', { class: 'tb-muted', text: 'Pick a shell to see its output.' }));
    return;
  }
  const state = shellState(current, context);
  info.replaceChildren(
    el('span', { id: 'shState', class: `sh-state ${state.cls}`, text: state.label }),
    el('code', { class: 'sh-command', text: commandHead(current.command) }),
    el('span', { class: 'tb-muted', text: infoLine(current, state, Date.now()) }),
    ...infoButtons(sd, output, current, state, context.hosted),
  );
  if (state.live) output.startPolling();
  else if (output.polling()) output.tick();
}

// The grip above the dock: dragged, it sets the dock's height, which is kept in the layout.
function wireGrip(sd, refitSoon) {
  const { ctx, box, grip } = sd;
  grip.addEventListener('pointerdown', (event) => {
    event.preventDefault();
    grip.setPointerCapture(event.pointerId);
    const startY = event.clientY;
    const startHeight = box.getBoundingClientRect().height;
    const column = box.parentElement?.getBoundingClientRect().height ?? 800;
    const highest = Math.max(160, column - 120);
    const move = (moved) => {
      const height = Math.min(highest, Math.max(120, startHeight + (startY - moved.clientY)));
      box.style.height = `${Math.round(height)}px`;
      refitSoon();
    };
    const up = () => {
      grip.removeEventListener('pointermove', move);
      grip.removeEventListener('pointerup', up);
      ctx.ui().shellDockH = Math.round(box.getBoundingClientRect().height);
      ctx.saveSoon();
    };
    grip.addEventListener('pointermove', move);
    grip.addEventListener('pointerup', up);
  });
}

// ctx: invoke, model, look(), activeId(), selectSession(id), refreshDigest(id, delay), context(id),
// stop(id, tasks), stopAll(id), openFile(path), showNote(text, kind, ms), ui(), saveSoon(), refit(),
// focusConsole(), log
export function createShellDock(ctx) {
  const box = region('shelldock');
  const grip = el('div', { id: 'shGrip', class: 'sh-grip', title: 'Drag to resize' });
  const list = el('div', { id: 'shList', class: 'sh-list' });
  const info = el('div', { id: 'shInfo', class: 'sh-info' });
  const stopAll = el('button', { id: 'shStopAll', type: 'button', hidden: true });
  const closeButton = el('button', { id: 'shClose', type: 'button', class: 'icon-btn', title: 'Close (Esc)', text: '✕' });
  const logBox = el('div', { id: 'shLog', class: 'sh-log' });
  box.replaceChildren(
    grip,
    el('div', { class: 'sh-head' }, list, el('span', { class: 'sh-tools' }, stopAll, closeButton)),
    info,
    logBox,
  );
  box.hidden = true;
  // A click in the dock outside its buttons and output still puts the focus in it.
  box.tabIndex = -1;

  const dock = { open: false, session: null, shellId: null };
  const digestShells = (id) => {
    const digest = id ? ctx.model.memo(id).digest : null;
    return Array.isArray(digest?.shells) ? digest.shells : [];
  };
  const sd = { ctx, dock, box, grip, list, info, stopAll, logBox, digestShells };
  sd.currentShell = () => digestShells(dock.session).find((shell) => shell.id === dock.shellId) ?? null;
  const output = createOutput(sd);
  const render = () => drawDock(sd, output);

  function open(session, shellId = null) {
    const wasOpen = dock.open;
    const shell = pickShell(digestShells(session), ctx.context(session), shellId);
    if (!wasOpen || dock.session !== session) dock.shellId = null;
    dock.open = true;
    dock.session = session;
    box.hidden = false;
    box.style.height = `${Number(ctx.ui().shellDockH) || DEFAULT_HEIGHT}px`;
    output.ensureTerminal();
    if (!wasOpen) output.resetOutput();
    output.pick(shell?.id ?? null);
    render();
    output.refitSoon();
  }

  function close() {
    if (!dock.open) return;
    const hadFocus = box.contains(document.activeElement);
    dock.open = false;
    box.hidden = true;
    output.stopPolling();
    output.forget();
    render();
    ctx.refit();
    if (hadFocus) ctx.focusConsole();
  }

  const shows = (session, shellId = null) => dock.open && dock.session === session && (!shellId || dock.shellId === shellId);

  stopAll.addEventListener('click', () => ctx.stopAll(dock.session));
  closeButton.addEventListener('click', close);
  // In the capture phase: the output terminal takes Escape for itself before it could bubble here.
  box.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      event.stopPropagation();
      close();
    },
    true,
  );
  wireGrip(sd, output.refitSoon);

  return {
    open,
    toggle(session, shellId = null) {
      if (shows(session, shellId)) close();
      else open(session, shellId);
    },
    close,
    follow(session) {
      if (dock.open && dock.session !== session) close();
    },
    render,
    shows,
    applyLook: output.applyLook,
    isOpen: () => dock.open,
    session: () => dock.session,
    shell: () => dock.shellId,
  };
}
