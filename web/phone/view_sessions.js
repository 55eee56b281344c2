// The sessions page: the list of the computer's sessions, Active or All, with a search.
import { clockTime } from '../shared/model.js';
import { dot, h, place } from './dom.js';
import { supportTrouble } from './notifications.js';
import { activeView, allView, rowLines } from './sessions_model.js';
import { isAppleMobile } from './device.js';

const NOTES_LATER = 'tb-notes-later';
let showAll = false; // the switch keeps its side while the page lives

export function sessionRow(row, now) {
  const lines = rowLines(row, now);
  const kind = row.status === 'starting' || row.status === 'working' ? 'working' : row.status;
  return h(
    'a',
    { class: `row${row.status === 'needs' ? ' row-needs' : ''}`, href: `#/s/${encodeURIComponent(row.id)}` },
    dot(['needs', 'done', 'idle', 'working'].includes(kind) ? kind : 'ended'),
    h(
      'span',
      { class: 'row-main' },
      h('span', { class: 'row-name', text: row.name }),
      lines.main ? h('span', { class: 'row-line', text: lines.main }) : null,
      lines.bg ? h('span', { class: 'row-line row-bg', text: lines.bg }) : null,
      lines.place ? h('span', { class: 'row-place', text: lines.place }) : null,
    ),
    h(
      'span',
      { class: 'row-side' },
      h('span', { class: 'row-age', text: lines.right }),
      row.unread > 0 ? h('span', { class: 'badge', text: String(row.unread) }) : null,
    ),
  );
}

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

export function sessionsView(route, app) {
  let searching = false;
  let query = '';
  const opened = new Set();
  let promptBusy = false;
  let promptError = '';
  let promptDismissed = false;
  const search = h('input', {
    class: 'search',
    type: 'search',
    placeholder: 'Search sessions',
    'aria-label': 'Search sessions',
    oninput: () => {
      query = search.value;
      drawList();
    },
  });
  const list = h('div', { class: 'list' });
  const promptBox = h('div');
  const switchBox = h('div', { class: 'switch' });
  const newButton = h('a', { class: 'fab', href: '#/new', text: 'New' });
  const timer = setInterval(() => {
    if (!document.hidden) drawList();
  }, 30000);

  function drawPrompt() {
    const shown = app.phone && !app.phone.notified && !notesLater() && !promptDismissed && app.isOn();
    if (!shown) return place(promptBox);
    const trouble = supportTrouble();
    if (trouble) {
      if (!isAppleMobile(navigator.userAgent)) return place(promptBox);
      return place(
        promptBox,
        h(
          'div',
          { class: 'banner calm' },
          h('strong', { text: 'Notifications need one more step on an iPhone' }),
          h('div', { text: trouble }),
          h('button', { class: 'btn small', type: 'button', text: 'OK', onclick: later }),
        ),
      );
    }
    place(
      promptBox,
      h(
        'div',
        { class: 'banner calm prompt' },
        h('strong', { text: 'Notifications are off on this phone' }),
        h('div', { text: 'Be told when a session needs you, also while this page is closed.' }),
        promptError ? h('p', { class: 'error', text: promptError }) : null,
        h(
          'div',
          { class: 'buttons' },
          h('button', { class: 'btn primary small', type: 'button', disabled: promptBusy, text: promptBusy ? 'Asking…' : 'Turn on', onclick: turnOn }),
          h('button', { class: 'btn small', type: 'button', disabled: promptBusy, text: 'Not now', onclick: later }),
        ),
      ),
    );
  }

  function later() {
    setNotesLater();
    promptDismissed = true;
    drawPrompt();
  }

  async function turnOn() {
    promptBusy = true;
    promptError = '';
    drawPrompt();
    try {
      await app.notificationsOn();
      const notify = await app.call('notify', { needs: true });
      app.phone.notify = notify;
    } catch (error) {
      promptError = error.message;
    }
    promptBusy = false;
    drawPrompt();
  }

  function drawSwitch() {
    const side = (all, text) =>
      h('button', {
        type: 'button',
        class: `seg${showAll === all ? ' on' : ''}`,
        text,
        'aria-pressed': String(showAll === all),
        onclick: () => {
          showAll = all;
          drawSwitch();
          drawList();
        },
      });
    place(switchBox, side(false, 'Active'), side(true, 'All'));
  }

  function drawList() {
    const now = Date.now();
    list.classList.toggle('dim', !app.isOn());
    const nodes = [];
    if (!showAll) {
      const shown = activeView(app.rows, app.earlier, query);
      if (shown.empty) nodes.push(h('p', { class: 'empty', text: shown.empty }));
      for (const group of shown.groups ?? []) {
        nodes.push(h('h2', { class: 'group', text: group.title }));
        for (const row of group.rows) nodes.push(sessionRow(row, now));
      }
    } else {
      const shown = allView(app.rows, app.earlier, query, opened);
      if (shown.empty) nodes.push(h('p', { class: 'empty', text: shown.empty }));
      for (const group of shown.groups ?? []) {
        nodes.push(h('h2', { class: 'group', text: group.ws || 'Other' }));
        for (const row of group.rows) nodes.push(sessionRow(row, now));
        if (group.earlierHeading) nodes.push(h('h3', { class: 'subgroup', text: 'Earlier sessions' }));
        for (const row of group.earlier) nodes.push(sessionRow(row, now));
        if (group.more) {
          nodes.push(
            h('button', {
              type: 'button',
              class: 'btn link more',
              text: group.more,
              onclick: () => {
                if (opened.has(group.ws)) opened.delete(group.ws);
                else opened.add(group.ws);
                drawList();
              },
            }),
          );
        }
      }
    }
    list.replaceChildren(...nodes);
  }

  return {
    draw() {
      const state = app.conn?.state;
      const word = state === 'on' ? 'connected' : state === 'connecting' ? 'connecting' : 'not reachable';
      const sub = app.rowsAt ? `${word} · as of ${clockTime(app.rowsAt)}` : word;
      app.topBar({
        title: app.pc,
        sub,
        actions: [
          h('button', {
            type: 'button',
            class: 'icon-btn',
            'aria-label': 'Search sessions',
            title: 'Search sessions',
            text: '⌕',
            onclick: () => {
              searching = !searching;
              if (!searching) {
                search.value = '';
                query = '';
              }
              app.render();
              if (searching) setTimeout(() => search.focus(), 0);
            },
          }),
        ],
      });
      drawPrompt();
      drawSwitch();
      drawList();
      const full = app.level() === 'full' && app.isOn();
      place(app.frame.body, searching ? search : null, promptBox, switchBox, list, full ? newButton : null);
      place(app.frame.bottom, app.tabBar());
    },
    leave() {
      clearInterval(timer);
    },
  };
}
