// The console tab: the computer's console at its own size, scaled down to the view, fed live. This
// module owns the terminal and the tab's life; console_view.js builds, console_model.js decides.
import { h, place } from '../dom.js';
import { CUT, ENDED, NOT_RUNNING, OPENING, ConsoleLife, consoleEventOf, consoleScale, fitSize, terminalOptions } from './console_model.js';
import { consoleForm, consoleNodes, setNote, sizeNodes } from './console_view.js';
import { keyArea } from './keys.js';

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

// Claude's prompt and choices are on the last rows: the page stays scrolled to its end unless the
// user has scrolled away from it.
function nearEnd(body) {
  return body.scrollHeight - body.scrollTop - body.clientHeight < 80;
}

// The height the console has in the page body: from its top, with the page scrolled to the start,
// to the body's end above the compose area.
function room(body, view) {
  const top = view.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop;
  return body.clientHeight - top - (parseFloat(getComputedStyle(body).paddingBottom) || 0);
}

function screenOf(term) {
  return term?.element?.querySelector('.xterm-screen');
}

export function consolePane(app, session) {
  const nodes = consoleNodes();
  const life = new ConsoleLife();
  const body = app.frame.body;
  let term = null;
  const onResize = () => rescale();
  addEventListener('resize', onResize);

  function rescale() {
    const screen = screenOf(term);
    if (!screen) return;
    const follow = nearEnd(body);
    const scale = consoleScale(nodes.view.clientWidth || body.clientWidth, screen.offsetWidth);
    nodes.holder.style.transform = `scale(${scale})`;
    nodes.view.style.height = `${Math.ceil(screen.offsetHeight * scale) + 8}px`;
    if (follow) body.scrollTop = body.scrollHeight;
  }

  function dispose() {
    term?.dispose();
    term = null;
    nodes.holder.replaceChildren();
    app.onBytes = null;
    app.onConsoleEvent = null;
  }

  async function open() {
    const mine = life.begin();
    setNote(nodes.note, OPENING);
    try {
      const { Terminal } = await loadTerminal();
      const reply = await app.call('open', { session });
      if (!life.isCurrent(mine)) return;
      dispose();
      term = new Terminal(terminalOptions(reply, app.prefs.font, app.theme));
      term.open(nodes.holder);
      app.onBytes = (bytes) => term?.write(bytes);
      app.onConsoleEvent = consoleEvent;
      life.opened();
      setNote(nodes.note, reply.cut ? CUT : '');
      rescale();
      body.scrollTop = body.scrollHeight;
    } catch (error) {
      if (!life.isCurrent(mine)) return;
      life.failed();
      setNote(nodes.note, error.message);
    }
  }

  function consoleEvent(message) {
    const event = consoleEventOf(message, session);
    if (event === 'size' && term) {
      term.resize(message.cols, message.rows);
      rescale();
    } else if (event === 'exit') setNote(nodes.note, ENDED);
    else if (event === 'behind') {
      dispose();
      open();
    } else if (event === 'replayed') term?.write('', () => rescale());
  }

  const compose = consoleCompose(app, session, {
    fitTo: () => {
      const screen = screenOf(term);
      if (!term || !screen) return null;
      return fitSize(nodes.view.clientWidth, room(body, nodes.view), screen.offsetWidth / term.cols, screen.offsetHeight / term.rows);
    },
    life,
  });

  return {
    draw(row) {
      const step = life.drawn(Boolean(row?.running), app.isOn());
      if (step.dispose) dispose();
      if (!row?.running) setNote(nodes.note, NOT_RUNNING);
      if (step.open) open();
      return nodes.pane;
    },
    compose: compose.draw,
    reopen() {
      if (!life.reopen()) return;
      dispose();
      open();
    },
    leave() {
      life.leave();
      removeEventListener('resize', onResize);
      dispose();
      app.call('close').catch(() => {});
    },
  };
}

// The console's compose area: on a full phone the size line (Fit to phone and back), the keys, and
// a line typed into the console. fitTo() is the size that fits the phone, null before the screen is drawn.
function consoleCompose(app, session, { fitTo, life }) {
  const area = keyArea(app, session, 'console');
  const form = consoleForm(async (input) => {
    const text = input.value;
    if (!text) return;
    input.value = '';
    try {
      await app.call('say', { session, text });
      area.fail('');
    } catch (error) {
      input.value = text;
      area.fail(error.message);
    }
  });
  const sizeBox = h('div', { class: 'size-line' });
  const box = h('div', { class: 'compose' }, sizeBox, area.keys.node, form, area.flash, area.failure);

  async function toggleFit() {
    if (life.fitted) {
      life.fitted = false;
      app.call('unfit').catch(() => {});
    } else {
      const size = fitTo();
      if (!size) return;
      try {
        await app.call('fit', { session, ...size });
        life.fitted = true;
      } catch (error) {
        alert(error.message);
      }
    }
    drawSize();
  }

  function drawSize() {
    if (app.level() !== 'full') return place(sizeBox);
    place(sizeBox, sizeNodes(life.fitted, toggleFit));
  }

  return {
    draw() {
      drawSize();
      area.keys.draw();
      return box;
    },
  };
}
