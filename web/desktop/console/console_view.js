// One session's console: an xterm.js terminal fed by the back end's output, typing back
// through session_write, sized to its element, with file-path links, and the permission
// mode and the end of a question read off its screen.
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { modeFromScreen } from './screen_mode.js';
import { promptFromScreen } from './screen_prompt.js';
import { findPathCandidates, lineCells } from './path_links.js';
import { editorArgs } from '../core/editor.js';
import { pasteData } from './quote.js';
import { hyperlinkHandler, webLinkOpener } from './web_links.js';
import { nudgeRepaint } from './repaint.js';
import { ConsoleFeed, hiddenTurns } from './feed.js';
import { unseenLines } from './unseen.js';
import { syncScrollOncePerFrame } from './scroll_sync.js';

const MODE_DELAY_MS = 400;
const PHONE_NOTICE =
  'sized for a phone - type here, or leave the console on the phone, and it is this window\'s size again';
const LINK_TIP = 'Ctrl+click to open in your editor';
const turns = hiddenTurns();

// ctx: invoke, openUrl, settings(), cwdOf(id), resolver (PathResolver), look(),
// onMode(id, mode), onPrompt(id, from, to), onSelection(id, text, anchor), onMouseDrag(),
// showNote(text, kind, ms)
export class ConsoleView {
  constructor(id, host, ctx) {
    this.id = id;
    this.ctx = ctx;
    this.pinned = null;
    this.beforePin = null;
    this.lastSize = '';
    this.lastMode = null;
    this.lastPrompt = null;
    this.opened = false;
    this.visible = false;
    this.modeTimer = null;
    this.repaintPending = false;
    this.scrollWatch = null;
    this.element = document.createElement('div');
    this.element.className = 'tb-console';
    this.element.dataset.session = id;
    this.element.hidden = true;
    host.appendChild(this.element);

    const look = ctx.look();
    const openWeb = webLinkOpener(ctx.openUrl, ctx.showNote);
    this.terminal = new Terminal({
      fontFamily: look.fontFamily,
      fontSize: look.fontSize,
      lineHeight: 1.1,
      scrollback: 10000,
      cursorBlink: true,
      allowProposedApi: true,
      theme: look.theme,
      minimumContrastRatio: look.minimumContrastRatio,
      linkHandler: hyperlinkHandler(openWeb, this.element),
    });
    this.fit = new FitAddon();
    this.terminal.loadAddon(this.fit);
    this.terminal.loadAddon(new WebLinksAddon((event, uri) => openWeb(uri)));
    this.terminal.registerLinkProvider({ provideLinks: (y, done) => this.#provideLinks(y, done) });
    this.terminal.onData((data) => this.#send(data));
    this.terminal.onBinary((data) => this.#send(data));
    this.terminal.onResize(() => this.#sendSize());
    this.terminal.onSelectionChange(() => {
      this.#followSelection();
      this.#reportSelection();
    });
    this.terminal.attachCustomKeyEventHandler((event) => this.#key(event));
    this.#watchMouse();
    this.feed = new ConsoleFeed(
      (parts, done) => {
        parts.forEach((part, i) => this.terminal.write(part, i === parts.length - 1 ? done : undefined));
      },
      turns,
      () => unseenLines(this.terminal),
    );
  }

  // `done` runs once xterm has taken the text or bytes in; `plainTo`: where its plain text ends, if known.
  write(chunk, done, plainTo) {
    this.feed.push(chunk, done, plainTo);
    // At most 400 ms after output, even while more keeps coming: a question's screen is redrawn
    // all the time (its tool mark blinks), and it must be read while it stands.
    this.modeTimer ??= setTimeout(() => {
      this.modeTimer = null;
      this.#readMode();
    }, MODE_DELAY_MS);
  }

  // Writes the text as a paste: never submitted, since a paste holds no carriage return.
  paste(text) {
    const data = pasteData(text, this.terminal.modes.bracketedPasteMode);
    if (data) this.#send(data);
    this.focus();
  }

  // After the output that came before it.
  notice(text) {
    this.feed.push(`\r\n\u001b[90m── ${text} ──\u001b[0m\r\n`);
  }

  show() {
    this.element.hidden = false;
    this.visible = true;
    if (!this.opened) {
      this.terminal.open(this.element);
      syncScrollOncePerFrame(this.terminal);
      this.opened = true;
    }
    this.refit();
    this.feed.setVisible(true);
    if (this.repaintPending) this.#repaint();
    this.focus();
  }

  // The program draws its screen again once this console is in view and sized.
  repaintWhenShown() {
    this.repaintPending = true;
    if (this.opened && this.visible) this.#repaint();
  }

  hide() {
    this.element.hidden = true;
    this.visible = false;
    this.feed.setVisible(false);
  }

  focus() {
    if (this.opened && this.visible) this.terminal.focus();
  }

  size() {
    return { cols: this.terminal.cols, rows: this.terminal.rows };
  }

  refit() {
    if (this.pinned || !this.opened || !this.visible) return;
    const proposed = this.fit.proposeDimensions();
    if (!proposed || !Number.isFinite(proposed.cols) || !Number.isFinite(proposed.rows)) return;
    if (proposed.cols !== this.terminal.cols || proposed.rows !== this.terminal.rows) {
      this.terminal.resize(proposed.cols, proposed.rows);
    }
    this.#sendSize();
  }

  pin(size) {
    if (size) {
      if (!this.pinned) {
        this.beforePin = this.size();
        this.notice(PHONE_NOTICE);
      }
      this.pinned = { cols: size.cols, rows: size.rows };
      this.terminal.resize(size.cols, size.rows);
      return;
    }
    if (!this.pinned) return;
    const own = this.beforePin;
    this.pinned = null;
    this.beforePin = null;
    this.lastSize = '';
    if (own && (own.cols !== this.terminal.cols || own.rows !== this.terminal.rows)) {
      this.terminal.resize(own.cols, own.rows);
    }
    this.refit();
    if (!this.opened || !this.visible) this.#sendSize();
  }

  applyLook(look) {
    this.terminal.options.fontFamily = look.fontFamily;
    this.terminal.options.fontSize = look.fontSize;
    this.terminal.options.theme = look.theme;
    this.refit();
  }

  clearSelection() {
    this.terminal.clearSelection();
  }

  mouseCaptured() {
    return this.terminal.modes.mouseTrackingMode !== 'none';
  }

  // The rows of the screen, top first, as plain text.
  screenLines() {
    const buffer = this.terminal.buffer.active;
    const lines = [];
    for (let y = buffer.baseY; y < buffer.baseY + this.terminal.rows; y++) {
      lines.push(buffer.getLine(y)?.translateToString(true) ?? '');
    }
    return lines;
  }

  dispose() {
    clearTimeout(this.modeTimer);
    this.feed.stop();
    this.terminal.dispose();
    this.element.remove();
  }

  #send(data) {
    this.ctx.invoke('session_write', { id: this.id, data }).catch(() => {});
  }

  #sendSize() {
    const { cols, rows } = this.size();
    const text = `${cols}x${rows}`;
    if (text === this.lastSize) return;
    this.lastSize = text;
    this.ctx.invoke('session_resize', { id: this.id, cols, rows }).catch(() => {});
  }

  #repaint() {
    this.repaintPending = false;
    const resize = (cols, rows) => this.ctx.invoke('session_resize', { id: this.id, cols, rows }).catch(() => {});
    nudgeRepaint(resize, this.size());
  }

  #readMode() {
    const lines = this.screenLines();
    this.#readPrompt(lines);
    const mode = modeFromScreen(lines);
    if (mode === null || mode === this.lastMode) return;
    this.lastMode = mode;
    this.ctx.onMode(this.id, mode);
  }

  #readPrompt(lines) {
    const prompt = promptFromScreen(lines);
    if (prompt === null || prompt === this.lastPrompt) return;
    const from = this.lastPrompt;
    this.lastPrompt = prompt;
    this.ctx.onPrompt(this.id, from, prompt);
  }

  // Ctrl+C copies when Shift is held or text is selected; plain Ctrl+C and the rest go to Claude.
  // Ctrl+V is left to the browser's paste. The page's shortcuts never get here (it takes them
  // first), so a Ctrl+Shift key bound to nothing goes to Claude too.
  #key(event) {
    if (event.type === 'keydown' && this.pinned) this.pin(null);
    if (event.defaultPrevented) return false;
    const isC = event.key === 'c' || event.key === 'C';
    if (event.ctrlKey && !event.altKey && isC && (event.shiftKey || this.terminal.hasSelection())) {
      if (event.type === 'keydown') {
        const text = this.terminal.getSelection();
        if (text) navigator.clipboard?.writeText(text).catch(() => {});
        this.terminal.clearSelection();
        event.preventDefault();
      }
      return false;
    }
    if (event.ctrlKey && !event.altKey && (event.key === 'v' || event.key === 'V')) return false;
    return true;
  }

  // A scroll moves the selection's anchor; only while there is one is every scroll heard, since a
  // flood scrolls at every line.
  #followSelection() {
    const selected = this.terminal.hasSelection();
    if (selected && !this.scrollWatch) this.scrollWatch = this.terminal.onScroll(() => this.#reportSelection());
    if (!selected && this.scrollWatch) {
      this.scrollWatch.dispose();
      this.scrollWatch = null;
    }
  }

  #reportSelection() {
    const text = this.terminal.hasSelection() ? this.terminal.getSelection() : '';
    this.ctx.onSelection(this.id, text, text ? this.#selectionAnchor() : null);
  }

  #selectionAnchor() {
    const range = this.terminal.getSelectionPosition();
    const screen = this.element.querySelector('.xterm-screen');
    if (!range || !screen) return null;
    const box = screen.getBoundingClientRect();
    const cellWidth = box.width / this.terminal.cols;
    const cellHeight = box.height / this.terminal.rows;
    const top = this.terminal.buffer.active.viewportY;
    let row = range.start.y - top;
    let x = box.left + range.start.x * cellWidth;
    if (row < 0) {
      row = 0;
      x = box.left;
    }
    if (row >= this.terminal.rows) return null;
    return { x, top: box.top + row * cellHeight, bottom: box.top + (row + 1) * cellHeight };
  }

  // While Claude's full-screen view tracks the mouse, a plain move would end the selection there.
  #watchMouse() {
    let down = null;
    this.element.addEventListener(
      'mousedown',
      (event) => {
        down = event.button === 0 && !event.shiftKey ? { x: event.clientX, y: event.clientY } : null;
      },
      true,
    );
    this.element.addEventListener(
      'mousemove',
      (event) => {
        if (!this.mouseCaptured()) return;
        if (event.buttons === 0 && this.terminal.hasSelection()) {
          event.stopPropagation();
          return;
        }
        if (down && event.buttons & 1 && !event.shiftKey) {
          if (Math.abs(event.clientX - down.x) + Math.abs(event.clientY - down.y) > 12) {
            down = null;
            this.ctx.onMouseDrag();
          }
        }
      },
      true,
    );
    this.element.addEventListener('mouseup', () => (down = null), true);
  }

  #lineOf(bufferLine) {
    const line = this.terminal.buffer.active.getLine(bufferLine - 1);
    if (!line) return null;
    const cells = [];
    for (let x = 0; x < line.length; x++) {
      const cell = line.getCell(x);
      cells.push({ chars: cell?.getChars() ?? '', width: cell?.getWidth() ?? 1 });
    }
    return lineCells(cells);
  }

  #provideLinks(bufferLine, done) {
    const line = this.#lineOf(bufferLine);
    const candidates = line ? findPathCandidates(line.text) : [];
    const cwd = this.ctx.cwdOf(this.id);
    if (candidates.length === 0 || !cwd) {
      done(undefined);
      return;
    }
    this.ctx.resolver.resolve(cwd, candidates.map((candidate) => candidate.path)).then(
      (resolved) => {
        const links = [];
        candidates.forEach((candidate, i) => {
          if (!resolved[i]) return;
          links.push(this.#fileLink(candidate, resolved[i], line.columns, bufferLine));
        });
        done(links.length > 0 ? links : undefined);
      },
      () => done(undefined),
    );
  }

  #fileLink(candidate, file, columns, y) {
    return {
      range: { start: { x: columns[candidate.start], y }, end: { x: columns[candidate.end] - 1, y } },
      text: candidate.path,
      decorations: { pointerCursor: true, underline: true },
      hover: () => (this.element.title = LINK_TIP),
      leave: () => this.element.removeAttribute('title'),
      activate: (event) => {
        if (!event.ctrlKey) return;
        const args = editorArgs(this.ctx.settings(), file, candidate.line, candidate.col);
        this.ctx
          .invoke('open_in_editor', args)
          .catch((error) => this.ctx.showNote(`Could not open the file: ${error}`, 'err', 7000));
      },
    };
  }
}
