// One session: its chat (with the ask card and the compose area), its console and its changes. This
// module owns the page's state and turns taps into commands; view.js draws the head, model.js decides.
import { changesPane } from '../view_changes.js';
import { place } from '../dom.js';
import { askCard } from './ask.js';
import { chatPane } from './chat.js';
import { ChatStore, rowMoved } from './chat_model.js';
import { chatCompose } from './compose.js';
import { Drafts } from './compose_model.js';
import { consolePane } from './console.js';
import { bottomOf, chipsOf, endQuestion, headSignature, resumeMark, rowOf, subLine, tabLinks } from './model.js';
import { chipsNode, menuNode, resumeBanner, tabsNode } from './view.js';

const REREAD_MS = 900;

// Held while the page lives: the chat of the session last shown, and each session's unsent text
// and photos with the last message sent.
const chats = new ChatStore();
const drafts = new Drafts();

// A new time or status in the row of the chat held: the chat is read again 900 ms later (a later
// change pushes that back), on whatever page the app is.
let rereadTimer = null;
export function chatRowsChanged(app, before) {
  const session = chats.held.session;
  if (!session || !rowMoved(before.get(session), app.rows.find((r) => r.id === session))) return;
  clearTimeout(rereadTimer);
  rereadTimer = setTimeout(() => chats.read(session, app), REREAD_MS);
  app.cache.markStale('turns');
}

// The session menu's words: Rename, and End (or Remove for a session that is not running).
function menuActions(app, id, row) {
  return {
    async rename() {
      const name = prompt('Name of this session', row.name ?? '');
      if (name === null) return;
      try {
        await app.call('rename', { session: id, name });
      } catch (error) {
        alert(error.message);
      }
    },
    async end() {
      const question = endQuestion(row);
      if (question && !confirm(question)) return;
      try {
        await app.call('end', { session: id });
        app.go('#/');
      } catch (error) {
        alert(error.message);
      }
    },
  };
}

// The tab's content and its compose area: built for the tab the route names.
function tabContent(app, route) {
  const id = route.id;
  if (route.tab === 'console') {
    const pane = consolePane(app, id);
    return { draw: (row) => pane.draw(row), compose: () => pane.compose(), reconnected: () => pane.reopen(), leave: () => pane.leave() };
  }
  if (route.tab === 'changes') {
    const pane = changesPane(app, id);
    return { draw: () => pane.draw() };
  }
  const chat = chatPane(app, id, { store: chats, drafts, card: askCard(app, id) });
  const compose = chatCompose(app, id, drafts, () => chat.invalidate());
  return { draw: (row) => chat.draw(row), compose: () => compose.draw(), reconnected: () => chat.read(), leave: () => chat.leave() };
}

export function sessionView(route, app) {
  const id = route.id;
  const content = tabContent(app, route);
  // While a resume is under way: the row as it was at the tap. The button stays busy until the row
  // changes, as the reply comes before the computer's new list.
  let resuming = null;
  let headSig = '';
  let headNodes = [];

  const listener = (event) => {
    if (event.ev === 'state' && event.state === 'on') content.reconnected?.();
  };
  app.listeners.add(listener);

  async function resume() {
    const { listed, row } = rowOf(id, app.rows, app.earlier);
    resuming = resumeMark(listed, row);
    app.render();
    try {
      await app.call('resume', { session: id });
    } catch (error) {
      resuming = null;
      app.render();
      alert(error.message);
    }
  }

  // The top bar and the head of the body, drawn again only when what they show changed.
  function drawHead(listed, row) {
    const full = app.level() === 'full' && app.isOn();
    const sub = subLine(row);
    if (resuming !== null && resumeMark(listed, row) !== resuming) resuming = null;
    const next = headSignature({ row, sub, full, listed, resuming: resuming !== null });
    if (next === headSig) return;
    headSig = next;
    const actions = full && listed ? [menuNode(listed, menuActions(app, id, listed))] : [];
    app.topBar({ back: '#/', backLabel: 'Back to the sessions', title: row?.name || 'Session', sub, actions });
    headNodes = [row && !row.running && full ? resumeBanner(resuming !== null, resume) : null, chipsNode(chipsOf(row)), tabsNode(tabLinks(id, route.tab))];
  }

  return {
    draw() {
      const { listed, row } = rowOf(id, app.rows, app.earlier);
      drawHead(listed, row);
      place(app.frame.body, headNodes, content.draw(row));
      const bottom = bottomOf(app.level(), row, route.tab);
      place(app.frame.bottom, bottom === 'tabs' ? app.tabBar() : content.compose());
    },
    leave() {
      app.listeners.delete(listener);
      content.leave?.();
    },
  };
}
