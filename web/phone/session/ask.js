// The card of a pending ask under the chat, or the keys card while a session needs the user. This
// module owns the card's state and sends its answers; ask_view.js draws, ask_model.js decides.
import { h } from '../dom.js';
import { AskState, cardKind, firstAskOf } from './ask_model.js';
import { askNode, waitingNode } from './ask_view.js';

// One card per ask id; its choices and form live as long as the session page.
export function askCard(app, sessionId) {
  const state = new AskState();
  const box = h('div');
  let signature = '';

  async function send(how, extra = {}) {
    state.busy = true;
    state.error = '';
    draw(true);
    const id = state.askId;
    try {
      await app.call('answer', { id, how, ...extra });
      app.asks = app.asks.filter((ask) => ask.id !== id);
      state.busy = false;
      app.render();
    } catch (failure) {
      state.busy = false;
      state.error = failure.message;
      draw(true);
    }
  }

  const actions = {
    send,
    option(ask, question, label) {
      const answers = state.tapOption(ask, question, label);
      if (answers) send('pick', { answers });
      else draw(true);
    },
    submit(ask) {
      const answers = state.answers(ask);
      if (answers) send('pick', { answers });
      else draw(true);
    },
    openForm(name) {
      state.form = name;
      draw(true);
    },
    typed(text) {
      state.message = text;
    },
  };

  function draw(force = false) {
    const ask = firstAskOf(app.asks, sessionId);
    const row = app.rows.find((r) => r.id === sessionId);
    state.follow(ask);
    const next = JSON.stringify([ask, row?.status, row?.ask, row?.msg, row?.running, app.level()]);
    if (!force && next === signature) return box;
    signature = next;
    const kind = cardKind(ask, row);
    if (kind === 'ask') box.replaceChildren(askNode({ ask, level: app.level(), state, actions, sessionId }));
    else if (kind === 'waiting') box.replaceChildren(waitingNode(row, app.level(), sessionId));
    else box.replaceChildren();
    return box;
  }

  return { draw };
}
