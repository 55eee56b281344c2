// The chat tab: the conversation, read again as the session moves, with the ask card under it.
// chat_view.js draws, chat_model.js holds the conversation and decides.
import { h, place } from '../dom.js';
import { chatItems, chatSignature } from './chat_model.js';
import { chatNodes } from './chat_view.js';

const NEAR_END_PX = 80;

// store: the ChatStore, drafts: the Drafts (for the bubble of a message sent), card: the ask card.
export function chatPane(app, id, { store, drafts, card }) {
  const messages = h('div', { class: 'msgs' });
  const box = h('div', { class: 'chat' });
  const body = app.frame.body;
  let signature = '';

  function drawMessages(row) {
    const held = store.of(id);
    const pending = drafts.pendingIn(id, held?.msgs, Date.now());
    const next = chatSignature({ held, pending, row, on: app.isOn() });
    if (next === signature) return;
    signature = next;
    const nearEnd = body.scrollHeight - body.scrollTop - body.clientHeight < NEAR_END_PX;
    const items = chatItems({ held, pending, row, on: app.isOn(), pc: app.pc });
    messages.replaceChildren(...chatNodes(items, () => store.readEarlier(id, app)));
    if (store.firstShown(id) || nearEnd) requestAnimationFrame(() => (body.scrollTop = body.scrollHeight));
  }

  return {
    draw(row) {
      if (store.wants(id)) store.read(id, app);
      drawMessages(row);
      place(box, messages, card.draw());
      return box;
    },
    read: () => store.read(id, app),
    // Drawn afresh at the next draw.
    invalidate() {
      signature = '';
    },
  };
}
