// The sessions page: the list of the computer's sessions, Active or All, with a search. This module
// owns the page's state and turns taps into commands; view.js draws, model.js decides.
import { isAppleMobile } from '../device.js';
import { h, place } from '../dom.js';
import { supportTrouble } from '../notifications.js';
import { ListState, connectionLine, listItems, notesPrompt } from './model.js';
import { listNodes, promptNode, searchButton, searchField, switchNodes } from './view.js';

const NOTES_LATER = 'tb-notes-later';
const REDRAW_MS = 30000;
let showAll = false; // the switch keeps its side while the page lives

function notesLater() {
  try {
    return localStorage.getItem(NOTES_LATER) === '1';
  } catch {
    return false;
  }
}

function setNotesLater() {
  try {
    localStorage.setItem(NOTES_LATER, '1');
  } catch {
    // kept for this page only
  }
}

// The banner that offers notifications, with its own state: asking, its failure, put off.
function notificationsPrompt(app) {
  const box = h('div');
  let busy = false;
  let error = '';
  let dismissed = false;

  function later() {
    setNotesLater();
    dismissed = true;
    draw();
  }

  async function turnOn() {
    busy = true;
    error = '';
    draw();
    try {
      await app.notificationsOn();
      const notify = await app.call('notify', { needs: true });
      app.phone.notify = notify;
    } catch (failure) {
      error = failure.message;
    }
    busy = false;
    draw();
  }

  function draw() {
    const prompt = notesPrompt({
      phone: app.phone,
      on: app.isOn(),
      later: notesLater(),
      dismissed,
      trouble: supportTrouble(),
      apple: isAppleMobile(navigator.userAgent),
    });
    place(box, promptNode(prompt, { busy, error, onTurnOn: turnOn, onLater: later }));
    return box;
  }

  return { draw };
}

export function sessionsView(route, app) {
  const state = new ListState();
  const search = searchField(() => {
    state.query = search.value;
    drawList();
  });
  const list = h('div', { class: 'list' });
  const switchBox = h('div', { class: 'switch' });
  const newButton = h('a', { class: 'fab', href: '#/new', text: 'New' });
  const prompt = notificationsPrompt(app);
  const timer = setInterval(() => {
    if (!document.hidden) drawList();
  }, REDRAW_MS);

  function drawSwitch() {
    place(
      switchBox,
      switchNodes(showAll, (all) => {
        showAll = all;
        drawSwitch();
        drawList();
      }),
    );
  }

  function drawList() {
    list.classList.toggle('dim', !app.isOn());
    const items = listItems({ all: showAll, rows: app.rows, earlier: app.earlier, query: state.query, opened: state.opened });
    list.replaceChildren(
      ...listNodes(items, Date.now(), (ws) => {
        state.toggleGroup(ws);
        drawList();
      }),
    );
  }

  function toggleSearch() {
    if (!state.toggleSearch()) search.value = '';
    app.render();
    if (state.searching) setTimeout(() => search.focus(), 0);
  }

  return {
    draw() {
      app.topBar({ title: app.pc, sub: connectionLine(app.conn?.state, app.rowsAt), actions: [searchButton(toggleSearch)] });
      const promptBox = prompt.draw();
      drawSwitch();
      drawList();
      const full = app.level() === 'full' && app.isOn();
      place(app.frame.body, state.searching ? search : null, promptBox, switchBox, list, full ? newButton : null);
      place(app.frame.bottom, app.tabBar());
    },
    leave() {
      clearInterval(timer);
    },
  };
}
