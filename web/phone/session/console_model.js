// The console tab's life (closed, opening, open, failed), the events meant for it, the terminal's
// options and the sizes it is drawn at. No DOM here.
import { TERMINAL_MIN_CONTRAST, terminalTheme } from '../../shared/model.js';

export const OPENING = 'Opening the console…';
export const CUT = "The start of this console's output is no longer kept; the screen completes itself as Claude prints.";
export const NOT_RUNNING = 'This session is not running on the computer. Its conversation is under Chat.';
export const ENDED = 'The session ended on the computer.';
const FONTS = '"Cascadia Mono", Consolas, Menlo, "DejaVu Sans Mono", "Roboto Mono", monospace';
const CONSOLE_EVENTS = new Set(['size', 'exit', 'behind', 'replayed']);

// Every open, close and leaving starts a new generation: what an older open answers is dropped.
export class ConsoleLife {
  state = 'closed';
  left = false;
  fitted = false;
  generation = 0;

  // An open starts; its generation, to ask `isCurrent` with once it is answered.
  begin() {
    this.state = 'opening';
    return ++this.generation;
  }

  isCurrent(generation) {
    return !this.left && generation === this.generation;
  }

  opened() {
    this.state = 'open';
  }

  failed() {
    this.state = 'failed';
  }

  // What a draw of the tab does: a session that is not running closes its console (`dispose`);
  // a running one opens a closed console while connected (`open`). A failed open waits for a reopen.
  drawn(running, on) {
    if (!running) {
      const dispose = this.state !== 'closed';
      if (dispose) this.#close();
      return { dispose, open: false };
    }
    return { dispose: false, open: this.state === 'closed' && on };
  }

  // Opened afresh, at the computer's size: false once the tab is left.
  reopen() {
    if (this.left) return false;
    this.#close();
    this.fitted = false;
    return true;
  }

  leave() {
    this.left = true;
    this.generation++;
    this.fitted = false;
  }

  #close() {
    this.generation++;
    this.state = 'closed';
  }
}

// The console event a message is, when it is one for this session (a message without an id is for
// the console open on this socket).
export function consoleEventOf(message, session) {
  if (message.id !== undefined && message.id !== session) return null;
  return CONSOLE_EVENTS.has(message.ev) ? message.ev : null;
}

// The terminal at the computer's size (80 by 24 when the answer has none), read-only.
export function terminalOptions(reply, fontSize, theme) {
  return {
    cols: reply.cols || 80,
    rows: reply.rows || 24,
    disableStdin: true,
    cursorBlink: false,
    scrollback: 3000,
    fontSize,
    fontFamily: FONTS,
    theme: terminalTheme(theme),
    minimumContrastRatio: TERMINAL_MIN_CONTRAST,
  };
}

export function sizeLine(fitted) {
  return fitted ? { note: 'Sized for this phone', button: 'Give the size back' } : { note: "Shown at the computer's size", button: 'Fit to phone' };
}

// The console's scale: the computer's size, scaled down (never up) to the view.
export function consoleScale(viewWidth, terminalWidth) {
  if (!terminalWidth) return 1;
  return Math.min(1, (viewWidth - 16) / terminalWidth);
}

export function fitSize(viewWidth, viewHeight, cellWidth, cellHeight) {
  return {
    cols: Math.max(20, Math.floor((viewWidth - 16) / cellWidth)),
    rows: Math.max(8, Math.floor((viewHeight - 16) / cellHeight)),
  };
}
