// One session: its chat (with the ask card and the compose area), its console and its changes.
import { clockTime } from '../shared/model.js';
import { askCard } from './ask_card.js';
import { bubbleText, messageToSend, pendingShown, PHOTOS_HELD } from './compose_model.js';
import { dot, h, place, safeHtml } from './dom.js';
import { keyRow } from './keys.js';
import { readPhoto } from './photo.js';
import { modeName, placeLine, statusLabel } from './sessions_model.js';
import { consolePane } from './view_console.js';
import { changesPane } from './view_changes.js';

const CHAT_STEP = 40;
const REREAD_MS = 900;

// Held while the page lives: the chat of one session, each session's unsent text and photos, and the
// last message sent.
let chat = { session: null, msgs: null, more: false, limit: CHAT_STEP, error: '', loading: false, first: true };
const unsent = new Map();
const photos = new Map();
let pending = null;

function readChat(app, session) {
  if (chat.session !== session) chat = { session, msgs: null, more: false, limit: CHAT_STEP, error: '', loading: false, first: true };
  if (chat.loading || !app.isOn()) return;
  chat.loading = true;
  const asked = chat;
  app
    .call('chat', { session, limit: chat.limit })
    .then(
      (answer) => Object.assign(asked, { msgs: Array.isArray(answer?.msgs) ? answer.msgs : [], more: Boolean(answer?.more), error: '' }),
      (error) => (asked.error = error.message),
    )
    .finally(() => {
      asked.loading = false;
      app.render();
    });
}

function message(msg) {
  if (msg.who === 'you') return h('div', { class: 'msg-you', text: msg.text ?? '' });
  if (msg.who === 'note') return h('div', { class: 'msg-note', text: msg.text ?? '' });
  const parts = (msg.parts ?? []).map((part) =>
    part.kind === 'tool' ? h('div', { class: 'tool', text: part.line ?? '' }) : safeHtml(part.html ?? ''),
  );
  if (parts.length === 0 && msg.text) parts.push(h('p', { text: msg.text }));
  return h(
    'div',
    { class: 'msg-claude' },
    h('div', { class: 'msg-who', text: `Claude${msg.ms ? ` · ${clockTime(msg.ms)}` : ''}` }),
    parts,
  );
}

// A new time or status in the row of the chat held: the chat is read again 900 ms later (a later
// change pushes that back), on whatever page the app is.
let rereadTimer = null;
export function chatRowsChanged(app, before) {
  const session = chat.session;
  const was = before.get(session);
  const now = app.rows.find((r) => r.id === session);
  if (!session || !was || !now || (was.at === now.at && was.status === now.status)) return;
  clearTimeout(rereadTimer);
  rereadTimer = setTimeout(() => readChat(app, session), REREAD_MS);
  app.cache.markStale('turns');
}

export function sessionView(route, app) {
  const id = route.id;
  const tab = route.tab;
  const card = askCard(app, id);
  const messages = h('div', { class: 'msgs' });
  const chatBox = h('div', { class: 'chat' });
  let chatSignature = '';
  let flashTimer = null;
  const consoleView = tab === 'console' ? consolePane(app, id) : null;
  const changes = tab === 'changes' ? changesPane(app, id) : null;

  const listener = (event) => {
    if (event.ev === 'state' && event.state === 'on') {
      if (tab === 'chat') readChat(app, id);
      consoleView?.reopen();
    }
  };
  app.listeners.add(listener);

  // ---- compose ----
  const box = h('textarea', {
    class: 'message',
    rows: 1,
    placeholder: 'Message',
    'aria-label': 'Message',
    value: unsent.get(id) ?? '',
    oninput: () => {
      unsent.set(id, box.value);
      grow();
    },
  });
  const grow = () => {
    box.style.height = 'auto';
    box.style.height = `${Math.min(132, box.scrollHeight)}px`;
  };
  const fileInput = h('input', { type: 'file', accept: 'image/*', hidden: true, onchange: () => addPhoto() });
  const photoButton = h('button', { type: 'button', class: 'btn', 'aria-label': 'Add a photo', title: 'Add a photo', text: '📷', onclick: () => fileInput.click() });
  const sendButton = h('button', { type: 'button', class: 'btn primary', text: 'Send', onclick: () => send() });
  const thumbs = h('div', { class: 'thumbs' });
  const flash = h('div', { class: 'flash', role: 'status' });
  const composeError = h('p', { class: 'error', role: 'alert' });
  let addingPhoto = false;
  const keys = keyRow(app, id, 'chat', showFlash, showError);
  const compose = h('div', { class: 'compose' }, thumbs, h('div', { class: 'compose-row' }, photoButton, box, sendButton), fileInput, keys.node, flash, composeError);

  function held() {
    if (!photos.has(id)) photos.set(id, []);
    return photos.get(id);
  }

  function showFlash(text) {
    flash.textContent = text;
    clearTimeout(flashTimer);
    flashTimer = setTimeout(() => (flash.textContent = ''), 4000);
  }

  function showError(text) {
    composeError.textContent = text;
  }

  async function addPhoto() {
    const file = fileInput.files?.[0];
    fileInput.value = '';
    if (!file || held().length >= PHOTOS_HELD) return;
    addingPhoto = true;
    showError('');
    drawCompose();
    try {
      const { data, thumb } = await readPhoto(file);
      const answer = await app.call('photo', { session: id, data });
      held().push({ path: answer.path, thumb });
    } catch (error) {
      showError(error.message || 'This photo could not be read.');
    }
    addingPhoto = false;
    drawCompose();
  }

  async function send() {
    const list = held();
    const text = messageToSend(box.value, list.map((p) => p.path));
    if (!text) return;
    showError('');
    sendButton.disabled = true;
    try {
      await app.call('say', { session: id, text });
      pending = { session: id, text: bubbleText(box.value, list.length), at: Date.now() };
      box.value = '';
      unsent.delete(id);
      photos.set(id, []);
      grow();
      chatSignature = '';
      setTimeout(() => app.render(), 30000);
    } catch (error) {
      showError(error.message);
    }
    sendButton.disabled = false;
    drawCompose();
    app.render();
  }

  function drawCompose() {
    const list = held();
    photoButton.disabled = addingPhoto || list.length >= PHOTOS_HELD || !app.isOn();
    const nodes = list.map((photo, i) =>
      h(
        'span',
        { class: 'thumb' },
        h('img', { src: photo.thumb, alt: `Photo ${i + 1}` }),
        h('button', {
          type: 'button',
          'aria-label': `Leave photo ${i + 1} out`,
          title: `Leave photo ${i + 1} out`,
          text: '×',
          onclick: () => {
            list.splice(i, 1);
            drawCompose();
          },
        }),
      ),
    );
    if (list.length) nodes.push(h('span', { class: 'note', text: 'Kept on the computer for a week.' }));
    thumbs.replaceChildren(...nodes);
    keys.draw();
  }

  // ---- chat ----
  function drawChat(row) {
    const held = chat.session === id ? chat : null;
    const now = Date.now();
    const showPending = pendingShown(pending, id, held?.msgs, now);
    const working = row && (row.status === 'working' || row.status === 'starting');
    const sig = JSON.stringify([held?.msgs?.length, held?.msgs?.at(-1), held?.more, held?.error, held?.msgs === null, showPending && pending, working && row.msg, app.isOn()]);
    if (sig !== chatSignature) {
      chatSignature = sig;
      const nearEnd = app.frame.body.scrollHeight - app.frame.body.scrollTop - app.frame.body.clientHeight < 80;
      const nodes = [];
      if (held?.more)
        nodes.push(
          h('button', {
            type: 'button',
            class: 'btn link more',
            text: 'Earlier messages',
            onclick: () => {
              chat.limit += CHAT_STEP;
              readChat(app, id);
            },
          }),
        );
      if (held?.error) nodes.push(h('p', { class: 'error', text: held.error }));
      else if (!held || held.msgs === null)
        nodes.push(h('p', { class: 'note', text: app.isOn() ? 'Reading the conversation…' : `Not connected to ${app.pc}.` }));
      else if (held.msgs.length === 0 && !showPending) nodes.push(h('p', { class: 'note', text: 'Nothing has been said in this session yet.' }));
      else nodes.push(...held.msgs.map(message));
      if (showPending) nodes.push(h('div', { class: 'msg-you pending', text: pending.text }));
      if (working) nodes.push(h('div', { class: 'working-line' }, dot('working'), h('span', { text: row.msg || 'working' })));
      messages.replaceChildren(...nodes);
      const first = held && held.msgs && held.first;
      if (first) held.first = false;
      if (nearEnd || first) requestAnimationFrame(() => (app.frame.body.scrollTop = app.frame.body.scrollHeight));
    }
    place(chatBox, messages, card.draw());
    return chatBox;
  }

  // ---- the page ----
  function menu(row) {
    const rename = async () => {
      const name = prompt('Name of this session', row.name ?? '');
      if (name === null) return;
      try {
        await app.call('rename', { session: id, name });
      } catch (error) {
        alert(error.message);
      }
    };
    const end = async () => {
      const text = row.running
        ? `End "${row.name || 'this session'}" on the computer? Its console closes. The conversation is kept and can be resumed.`
        : null;
      if (text && !confirm(text)) return;
      try {
        await app.call('end', { session: id });
        app.go('#/');
      } catch (error) {
        alert(error.message);
      }
    };
    const menuBox = h(
      'div',
      { class: 'menu', hidden: true },
      h('button', { type: 'button', class: 'btn', text: 'Rename', onclick: rename }),
      h('button', { type: 'button', class: 'btn danger', text: row.running ? 'End session' : 'Remove from the computer\'s list', onclick: end }),
    );
    const button = h('button', {
      type: 'button',
      class: 'icon-btn',
      'aria-label': 'Session menu',
      title: 'Session menu',
      text: '⋯',
      onclick: () => (menuBox.hidden = !menuBox.hidden),
    });
    return h('span', { class: 'menu-wrap' }, button, menuBox);
  }

  let resuming = false;
  function resumeBanner(row) {
    return h(
      'div',
      { class: 'banner calm' },
      h('strong', { text: 'This session is not running.' }),
      h('div', { text: 'You can read it. Resuming starts its console on the computer.' }),
      h('button', {
        type: 'button',
        class: 'btn primary small',
        disabled: resuming,
        text: resuming ? 'Resuming on the computer…' : 'Resume',
        onclick: async () => {
          resuming = true;
          app.render();
          try {
            await app.call('resume', { session: id });
          } catch (error) {
            alert(error.message);
          }
          resuming = false;
          app.render();
        },
      }),
    );
  }

  function chips(row) {
    if (!row) return null;
    const items = [];
    if (row.mode) items.push(h('span', { class: 'chip', text: modeName(row.mode) }));
    if (typeof row.ctx === 'number') {
      const pct = Math.round(row.ctx);
      items.push(
        h('span', { class: 'chip' }, 'context', h('span', { class: 'gauge' }, h('span', { style: `width:${Math.max(0, Math.min(100, pct))}%` })), `${pct}%`),
      );
    }
    return items.length ? h('div', { class: 'chips' }, items) : null;
  }

  function tabs() {
    const base = `#/s/${encodeURIComponent(id)}`;
    const link = (name, hash, on) => h('a', { href: hash, class: on ? 'on' : '', text: name });
    return h('nav', { class: 'tabs' }, link('Chat', base, tab === 'chat'), link('Console', `${base}/console`, tab === 'console'), link('Changes', `${base}/changes`, tab === 'changes'));
  }

  let topSignature = '';
  let headNodes = [];
  return {
    draw() {
      const listed = app.rows.find((r) => r.id === id);
      const row = listed ?? app.earlier.find((r) => r.id === id);
      const full = app.level() === 'full' && app.isOn();
      const sub = row
        ? `${[placeLine(row), statusLabel(row.status)].filter(Boolean).join(' · ')}${row.bg ? ` · ${row.bg}` : ''}`
        : 'not in the computer\'s list';
      const sig = JSON.stringify([row?.name, sub, full, Boolean(listed), row?.running, row?.mode, row?.ctx, resuming]);
      if (sig !== topSignature) {
        topSignature = sig;
        app.topBar({
          back: '#/',
          backLabel: 'Back to the sessions',
          title: row?.name || 'Session',
          sub,
          actions: full && listed ? [menu(listed)] : [],
        });
        headNodes = [row && !row.running && full ? resumeBanner(row) : null, chips(row), tabs()];
      }
      let content;
      if (tab === 'chat') {
        if (chat.session !== id || (chat.msgs === null && !chat.loading && !chat.error)) readChat(app, id);
        content = drawChat(row);
      } else if (tab === 'console') content = consoleView.draw(row);
      else content = changes.draw();
      place(app.frame.body, headNodes, content);
      const canCompose = (app.level() === 'reply' || app.level() === 'full') && row?.running && tab !== 'changes';
      if (canCompose && tab === 'chat') {
        drawCompose();
        place(app.frame.bottom, compose);
      } else if (canCompose && tab === 'console') place(app.frame.bottom, consoleView.compose());
      else place(app.frame.bottom, app.tabBar());
    },
    leave() {
      app.listeners.delete(listener);
      consoleView?.leave();
    },
  };
}
