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

  // The chat starts at its end and follows it while the reader is within 80 px of it: whatever grows
  // under them, a message or the ask card, stays in view. Scrolling up lets go; scrolling back to the
  // end follows again. A scroll event tells what the reader did, except the one of our own scroll
  // (told a frame later, when more may have grown) and those from before the chat was first put at
  // its end (the page before it may leave one).
  let following = true;
  let ownTop = null;
  const nearEnd = () => body.scrollHeight - body.scrollTop - body.clientHeight < NEAR_END_PX;
  const toEnd = () => {
    body.scrollTop = body.scrollHeight;
    ownTop = body.scrollTop;
  };
  const onScroll = () => {
    if (ownTop !== null && body.scrollTop !== ownTop) following = nearEnd();
  };
  body.addEventListener('scroll', onScroll, { passive: true });
  const grown = new ResizeObserver(() => {
    if (following && box.isConnected) toEnd();
  });
  grown.observe(box);

  function drawMessages(row) {
    const held = store.of(id);
    const pending = drafts.pendingIn(id, held?.msgs, Date.now());
    const next = chatSignature({ held, pending, row, on: app.isOn() });
    if (next === signature) return;
    signature = next;
    const items = chatItems({ held, pending, row, on: app.isOn(), pc: app.pc });
    messages.replaceChildren(...chatNodes(items, () => store.readEarlier(id, app)));
    // The first answer starts at the end, wherever the reader was.
    if (store.firstShown(id)) {
      following = true;
      requestAnimationFrame(toEnd);
    }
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
    leave() {
      grown.disconnect();
      body.removeEventListener('scroll', onScroll);
    },
  };
}
