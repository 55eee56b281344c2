// The compose box under the console: a longer message written in peace, pasted into the console
// and, with Send, submitted 150 ms later.
import { dictationHint } from '../../shared/model.js';
import { el, region } from '../core/dom.js';
import { appendQuote, sendComposed } from './quote.js';

const QUOTE_HINT =
  'To quote Claude: hold Shift and drag over the text in the console, or copy it and click Quote clipboard.';

// ctx: invoke, consoles, activeId(), refit()
export function createCompose(ctx) {
  const box = region('compose');
  const drafts = new Map();
  let session = null;

  const text = el('textarea', { id: 'composeText', rows: 4, spellcheck: 'true' });
  const hint = el('div', { id: 'composeHint' });
  const button = (id, label, onclick, primary) => el('button', { id, type: 'button', text: label, onclick, class: primary ? 'primary' : undefined });
  const mic = button('composeMic', 'Dictate', dictate);
  mic.hidden = !dictationHint().button;
  box.replaceChildren(
    text,
    el(
      'div',
      { class: 'tb-compose-row' },
      hint,
      el('span', { style: 'flex:1' }),
      mic,
      button('composeClip', 'Quote clipboard', quoteClipboard),
      button('composeClose', 'Close', close),
      button('composePaste', 'Paste', () => submit(false)),
      button('composeSend', 'Send', () => submit(true), true),
    ),
  );
  box.hidden = true;

  text.addEventListener('input', () => {
    if (session) drafts.set(session, text.value);
  });
  text.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.ctrlKey) {
      event.preventDefault();
      submit(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
    event.stopPropagation();
  });

  function isOpen() {
    return !box.hidden;
  }

  function open() {
    const id = ctx.activeId();
    if (!id) return false;
    session = id;
    text.value = drafts.get(id) ?? '';
    box.hidden = false;
    hint.textContent = ctx.consoles.view(id)?.mouseCaptured() ? QUOTE_HINT : '';
    ctx.refit();
    text.focus();
    text.setSelectionRange(text.value.length, text.value.length);
    return true;
  }

  function close() {
    if (!isOpen()) return;
    box.hidden = true;
    ctx.refit();
    ctx.consoles.focusActive();
  }

  // The session in view changed: its own draft comes in, and no session closes the box.
  function switchTo(id) {
    if (session && isOpen()) drafts.set(session, text.value);
    session = id ?? null;
    if (!id) {
      close();
      return;
    }
    text.value = drafts.get(id) ?? '';
  }

  function quote(selected) {
    if (!open()) return;
    text.value = appendQuote(text.value, selected);
    drafts.set(session, text.value);
    text.setSelectionRange(text.value.length, text.value.length);
    text.scrollTop = text.scrollHeight;
  }

  function submit(send) {
    const view = session ? ctx.consoles.view(session) : null;
    if (!view) return;
    const id = session;
    const sent = sendComposed(
      text.value,
      {
        paste: (message) => view.paste(message),
        pressEnter: () => ctx.invoke('session_write', { id, data: '\r' }).catch(() => {}),
        later: (fn, ms) => setTimeout(fn, ms),
      },
      send,
    );
    if (!sent) return;
    text.value = '';
    drafts.delete(id);
    close();
  }

  async function quoteClipboard() {
    let clip;
    try {
      clip = await navigator.clipboard.readText();
    } catch (error) {
      hint.textContent = `Could not read the clipboard (${error?.message ?? error}).`;
      return;
    }
    if (!String(clip ?? '').trim()) {
      hint.textContent = 'The clipboard holds no text - copy something first.';
      return;
    }
    quote(clip);
  }

  async function dictate() {
    text.focus();
    try {
      await ctx.invoke('voice_typing', {});
      hint.textContent = 'Windows voice typing is listening - speak, then press Ctrl+Enter to send.';
    } catch (error) {
      hint.textContent = `Voice typing did not start (${error}). Press Win+H in this box instead.`;
    }
  }

  return { open, close, isOpen, switchTo, quote, forget: (id) => drafts.delete(id) };
}
