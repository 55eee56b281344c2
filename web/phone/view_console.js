// The console tab: the computer's console at its own size, scaled down to the view, fed live.
import { TERMINAL_MIN_CONTRAST, terminalTheme } from '../shared/model.js';
import { consoleScale, fitSize } from './compose_model.js';
import { h, place } from './dom.js';
import { keyRow } from './keys.js';

const FONTS = '"Cascadia Mono", Consolas, Menlo, "DejaVu Sans Mono", "Roboto Mono", monospace';
const CUT = "The start of this console's output is no longer kept; the screen completes itself as Claude prints.";

let terminalModule = null;
function loadTerminal() {
  if (!terminalModule) {
    // The style sheet comes with the widget, as a file of its own.
    /* global XTERM_CSS */
    if (typeof XTERM_CSS === 'string') document.head.append(Object.assign(document.createElement('link'), { rel: 'stylesheet', href: XTERM_CSS }));
    terminalModule = import('./terminal.js').catch((error) => {
      terminalModule = null;
      throw error;
    });
  }
  return terminalModule;
}

export function consolePane(app, session) {
  const noteLine = h('p', { class: 'note console-note' });
  const holder = h('div', { class: 'term' });
  const view = h('div', { class: 'console-box' }, holder);
  const pane = h('div', { class: 'console' }, noteLine, view);
  let term = null;
  let state = 'closed'; // closed, opening, open
  let left = false;
  let fitted = false;
  let generation = 0;
  const onResize = () => rescale();
  addEventListener('resize', onResize);

  function setNote(text) {
    noteLine.textContent = text;
    noteLine.hidden = !text;
  }

  // Claude's prompt and choices are on the last rows: the page stays scrolled to its end unless the
  // user has scrolled away from it.
  function nearEnd() {
    const body = app.frame.body;
    return body.scrollHeight - body.scrollTop - body.clientHeight < 80;
  }

  function toEnd() {
    const body = app.frame.body;
    body.scrollTop = body.scrollHeight;
  }

  function rescale() {
    const screen = term?.element?.querySelector('.xterm-screen');
    if (!screen) return;
    const follow = nearEnd();
    const scale = consoleScale(view.clientWidth || app.frame.body.clientWidth, screen.offsetWidth);
    holder.style.transform = `scale(${scale})`;
    view.style.height = `${Math.ceil(screen.offsetHeight * scale) + 8}px`;
    if (follow) toEnd();
  }

  // The height the console has in the page body: from its top, with the page scrolled to the start,
  // to the body's end above the compose area.
  function room() {
    const body = app.frame.body;
    const top = view.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop;
    return body.clientHeight - top - (parseFloat(getComputedStyle(body).paddingBottom) || 0);
  }

  function dispose() {
    term?.dispose();
    term = null;
    holder.replaceChildren();
    app.onBytes = null;
    app.onConsoleEvent = null;
  }

  async function open() {
    state = 'opening';
    const mine = ++generation;
    setNote('Opening the console…');
    let reply;
    try {
      const { Terminal } = await loadTerminal();
      reply = await app.call('open', { session });
      if (left || mine !== generation) return;
      dispose();
      term = new Terminal({
        cols: reply.cols || 80,
        rows: reply.rows || 24,
        disableStdin: true,
        cursorBlink: false,
        scrollback: 3000,
        fontSize: app.prefs.font,
        fontFamily: FONTS,
        theme: terminalTheme(app.theme),
        minimumContrastRatio: TERMINAL_MIN_CONTRAST,
      });
      term.open(holder);
      app.onBytes = (bytes) => term?.write(bytes);
      app.onConsoleEvent = consoleEvent;
      state = 'open';
      setNote(reply.cut ? CUT : '');
      rescale();
      toEnd();
    } catch (error) {
      if (left || mine !== generation) return;
      state = 'failed';
      setNote(error.message);
    }
  }

  function consoleEvent(message) {
    if (message.id !== undefined && message.id !== session) return;
    if (message.ev === 'size' && term) {
      term.resize(message.cols, message.rows);
      rescale();
    } else if (message.ev === 'exit') setNote('The session ended on the computer.');
    else if (message.ev === 'behind') {
      dispose();
      open();
    } else if (message.ev === 'replayed') term?.write('', () => rescale());
  }

  // ---- the compose area of the console ----
  const flash = h('div', { class: 'flash', role: 'status' });
  const failure = h('p', { class: 'error', role: 'alert' });
  let flashTimer = null;
  const keys = keyRow(
    app,
    session,
    'console',
    (text) => {
      flash.textContent = text;
      clearTimeout(flashTimer);
      flashTimer = setTimeout(() => (flash.textContent = ''), 4000);
    },
    (text) => (failure.textContent = text),
  );
  const input = h('input', { class: 'console-input', placeholder: 'Type into the console', 'aria-label': 'Type into the console', enterKeyHint: 'send' });
  const form = h(
    'form',
    {
      class: 'compose-row',
      onsubmit: async (event) => {
        event.preventDefault();
        const text = input.value;
        if (!text) return;
        input.value = '';
        try {
          await app.call('say', { session, text });
          failure.textContent = '';
        } catch (error) {
          input.value = text;
          failure.textContent = error.message;
        }
      },
    },
    input,
    h('button', { type: 'submit', class: 'btn primary', text: 'Send' }),
  );
  const sizeLine = h('div', { class: 'size-line' });
  const compose = h('div', { class: 'compose' }, sizeLine, keys.node, form, flash, failure);

  function drawSize() {
    if (app.level() !== 'full') return place(sizeLine);
    const toggle = async () => {
      if (fitted) {
        fitted = false;
        app.call('unfit').catch(() => {});
      } else {
        const screen = term?.element?.querySelector('.xterm-screen');
        if (!term || !screen) return;
        const cellWidth = screen.offsetWidth / term.cols;
        const cellHeight = screen.offsetHeight / term.rows;
        const size = fitSize(view.clientWidth, room(), cellWidth, cellHeight);
        try {
          await app.call('fit', { session, ...size });
          fitted = true;
        } catch (error) {
          alert(error.message);
        }
      }
      drawSize();
    };
    place(
      sizeLine,
      h('span', { class: 'note', text: fitted ? 'Sized for this phone' : "Shown at the computer's size" }),
      h('button', { type: 'button', class: 'btn small', text: fitted ? 'Give the size back' : 'Fit to phone', onclick: toggle }),
    );
  }

  return {
    draw(row) {
      if (!row?.running) {
        if (state !== 'closed') {
          generation++;
          dispose();
          state = 'closed';
        }
        setNote('This session is not running on the computer. Its conversation is under Chat.');
        return pane;
      }
      if (state === 'closed' && app.isOn()) open();
      return pane;
    },
    compose() {
      drawSize();
      keys.draw();
      return compose;
    },
    reopen() {
      if (left) return;
      generation++;
      dispose();
      state = 'closed';
      fitted = false;
      open();
    },
    leave() {
      left = true;
      generation++;
      removeEventListener('resize', onResize);
      dispose();
      fitted = false;
      app.call('close').catch(() => {});
    },
  };
}
