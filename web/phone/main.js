// The phone web app: the start, pairing, the connection, the frame every page shares, and the events.
import { clockTime, needsCount, phonePrefs, resolveTheme, themeVars } from '../shared/model.js';
import { ReadCache } from './cache.js';
import { Connection } from './connection.js';
import { guessPhoneName } from './device.js';
import { h, place } from './dom.js';
import { notificationsOn } from './notifications.js';
import { parseRoute } from './routes.js';
import { chatRowsChanged } from './session/page.js';
import { makeView } from './views.js';

const UNREACHABLE_START = 'Cannot reach your computer. Is Tailscale on in this phone?';
const PREFS_KEY = 'tb-prefs';

const app = {
  pc: 'your computer',
  phone: null,
  rows: [],
  rowsAt: 0,
  earlier: [],
  asks: [],
  banner: null,
  mode: 'start',
  prefs: readPrefs(),
  conn: null,
  cache: null,
  listeners: new Set(),
};

function readPrefs() {
  try {
    return phonePrefs(JSON.parse(localStorage.getItem(PREFS_KEY) ?? 'null'));
  } catch {
    return phonePrefs(null);
  }
}

app.setPref = (key, value) => {
  app.prefs = phonePrefs({ ...app.prefs, [key]: value });
  try {
    localStorage.setItem(PREFS_KEY, JSON.stringify(app.prefs));
  } catch {
    // private mode: the preference lasts for this page only
  }
  applyTheme();
  app.render();
};

const darkQuery = matchMedia('(prefers-color-scheme: dark)');
function applyTheme() {
  const theme = resolveTheme(app.prefs.theme === 'system' ? 'system' : `zureve-${app.prefs.theme}`, darkQuery.matches);
  app.theme = theme;
  const root = document.documentElement;
  for (const [name, value] of Object.entries(themeVars(theme))) root.style.setProperty(name, value);
  root.dataset.theme = theme.kind;
  root.style.colorScheme = theme.kind;
  document.querySelector('meta[name="theme-color"]')?.setAttribute('content', theme.ui.side);
}
darkQuery.addEventListener('change', () => {
  if (app.prefs.theme === 'system') {
    applyTheme();
    app.render();
  }
});

// ---- the frame ----

const root = document.getElementById('app');
const frame = {
  top: h('header', { class: 'top' }),
  banner: h('div', { class: 'banner-box' }),
  body: h('main', { class: 'body' }),
  bottom: h('footer', { class: 'bottom' }),
};
app.frame = frame;

app.level = () => app.phone?.level ?? 'view';
app.isOn = () => app.conn?.state === 'on';
app.call = (cmd, args = {}) => app.conn.call(cmd, args);
app.go = (hash) => {
  if (location.hash !== hash) location.hash = hash;
  else app.render();
};

app.topBar = ({ back, backLabel, title, sub, actions = [] }) => {
  const backLink = back
    ? h('a', { class: 'back', href: back, 'aria-label': backLabel || 'Back', title: backLabel || 'Back', text: '‹' })
    : null;
  place(
    frame.top,
    backLink,
    h('div', { class: 'titles' }, h('h1', { text: title }), sub ? h('div', { class: 'sub', text: sub }) : null),
    h('div', { class: 'actions' }, actions),
  );
};

const TABS = [
  { hash: '#/', name: 'Sessions', pages: ['sessions', 'session', 'turn-diff', 'new'] },
  { hash: '#/git', name: 'Git', pages: ['git', 'repo', 'repo-diff'] },
  { hash: '#/jobs', name: 'Jobs', pages: ['jobs', 'job'] },
  { hash: '#/more', name: 'More', pages: ['more', 'doc', 'docs', 'roadmaps', 'usage', 'activity', 'search'] },
];

app.tabBar = () => {
  const page = parseRoute(location.hash).page;
  const needs = needsCount(app.rows);
  const tabs = TABS.map((tab) =>
    h(
      'a',
      { class: `tab${tab.pages.includes(page) ? ' on' : ''}`, href: tab.hash },
      h('span', { text: tab.name }),
      tab.name === 'Sessions' && needs > 0 ? h('span', { class: 'badge', text: String(needs) }) : null,
    ),
  );
  return h('nav', { class: 'tabbar' }, tabs);
};

// What a read shows while it has no data: {data} when it has.
app.read = (cmd, args, what) => {
  const { data, error } = app.cache.read(cmd, args);
  if (error) return { node: h('p', { class: 'error', text: error }), data };
  if (data !== undefined) return { data };
  if (!app.isOn()) return { node: h('p', { class: 'note', text: `Not connected to ${app.pc}.` }) };
  return { node: h('p', { class: 'note', text: `Reading ${what}…` }) };
};

function drawBanner() {
  const banner = app.banner;
  if (!banner) {
    place(frame.banner);
    return;
  }
  const [first, ...rest] = banner.text.split(/(?<=\.)\s+/);
  let more = rest.join(' ');
  if (!app.isOn() && app.rowsAt) more = `${more} Showing what was known at ${clockTime(app.rowsAt)}.`.trim();
  const retry = h('button', { class: 'btn small', type: 'button', text: 'Try again', onclick: () => app.conn?.poke() });
  place(
    frame.banner,
    h('div', { class: 'banner conn', role: 'status' }, h('strong', { text: first }), more ? h('div', { text: more }) : null, retry),
  );
}

// ---- drawing ----

let view = null;
let viewKey = '';
let drawQueued = false;

app.render = () => {
  if (drawQueued) return;
  drawQueued = true;
  queueMicrotask(() => {
    drawQueued = false;
    draw();
  });
};

function routeKey(route) {
  return JSON.stringify(route);
}

function draw() {
  if (app.mode !== 'paired') return;
  let route = parseRoute(location.hash);
  if (route.page === 'pair') {
    history.replaceState(null, '', '#/');
    route = parseRoute('#/');
  }
  if (route.page === 'new' && app.level() !== 'full') {
    history.replaceState(null, '', '#/');
    route = parseRoute('#/');
  }
  const key = routeKey(route);
  if (key !== viewKey) {
    view?.leave?.();
    viewKey = key;
    place(frame.body);
    place(frame.bottom);
    frame.body.scrollTop = 0;
    view = makeView(route, app);
  }
  drawBanner();
  view.draw();
  sendLook();
}

// ---- looking ----

let lastLook = null;
function sessionOnScreen() {
  if (document.hidden) return '';
  const route = parseRoute(location.hash);
  return route.page === 'session' || route.page === 'turn-diff' ? route.id : '';
}

function sendLook() {
  const session = sessionOnScreen();
  if (!app.isOn() || session === lastLook) return;
  lastLook = session;
  const row = app.rows.find((r) => r.id === session);
  if (row) row.unread = 0;
  app.call('look', { session }).catch(() => {
    if (lastLook === session) lastLook = null;
  });
}

document.addEventListener('visibilitychange', () => {
  if (!document.hidden) app.conn?.poke();
  if (app.mode === 'paired') sendLook();
});
addEventListener('online', () => app.conn?.poke());
addEventListener('hashchange', () => {
  if (app.mode === 'paired') app.render();
  else if (app.mode === 'pairing') startAgain();
});

// ---- the connection ----

function notReachable() {
  return navigator.onLine === false
    ? 'You are offline.'
    : `${app.pc} is not reachable. Is Tailscale on in this phone? The computer may also be asleep or switched off, or Tallowbrook closed.`;
}

async function hello() {
  const answer = await fetch('/api/hello', { cache: 'no-store', credentials: 'same-origin' });
  if (!answer.ok) throw new Error(`status ${answer.status}`);
  return answer.json();
}

async function checkAfterRefusal() {
  let greeting;
  try {
    greeting = await hello();
  } catch {
    // Access switched off stops the gateway: a failed greeting then is no news, and the off banner
    // says where to look.
    if (app.conn?.wanted && !app.banner?.off) {
      app.banner = { text: notReachable() };
      app.render();
    }
    return;
  }
  if (greeting.paired) {
    if (app.banner?.off) {
      app.banner = { text: `${app.pc} is not reachable. Trying again.` };
      app.render();
    }
    return;
  }
  const known = Boolean(app.phone);
  forgetPhone();
  showPairing(known ? `This phone is no longer connected to ${app.pc}.` : '');
}

function forgetPhone() {
  app.conn?.stop();
  app.conn = null;
  app.phone = null;
  app.mode = 'pairing';
  view?.leave?.();
  view = null;
  viewKey = '';
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const conn = new Connection({
    makeSocket: () => new WebSocket(`${scheme}://${location.host}/ws`),
    onState: (state) => {
      lastLook = null;
      if (state === 'on') app.banner = null;
      else if (state === 'off' && !app.banner) app.banner = { text: `${app.pc} is not reachable. Trying again.` };
      for (const fn of app.listeners) fn({ ev: 'state', state });
      app.render();
    },
    onEvent: onEvent,
    onBytes: (bytes) => app.onBytes?.(bytes),
    onNeverOpened: checkAfterRefusal,
  });
  app.conn = conn;
  app.cache = new ReadCache({ call: (cmd, args) => conn.call(cmd, args), isOn: () => conn.state === 'on', changed: app.render });
  conn.start();
}

function onEvent(message) {
  switch (message.ev) {
    case 'hello':
      if (typeof message.pc === 'string') app.pc = message.pc;
      if (message.phone) app.phone = message.phone;
      break;
    case 'sessions': {
      const before = new Map(app.rows.map((r) => [r.id, r]));
      app.rows = Array.isArray(message.list) ? message.list : [];
      app.rowsAt = Date.now();
      chatRowsChanged(app, before);
      break;
    }
    case 'past':
      app.earlier = Array.isArray(message.list) ? message.list : [];
      break;
    case 'asks':
      app.asks = Array.isArray(message.list) ? message.list : [];
      break;
    case 'bye':
      if (message.why === 'removed') {
        forgetPhone();
        showPairing(`This phone is no longer connected to ${app.pc}.`);
        return;
      }
      if (message.why === 'off') app.banner = { text: `Phone access was switched off on ${app.pc}.`, off: true };
      break;
    case 'size':
    case 'exit':
    case 'replayed':
    case 'behind':
      app.onConsoleEvent?.(message);
      return;
    default:
      break;
  }
  app.render();
}

// ---- start and pairing ----

function showStartPage() {
  app.mode = 'start';
  root.replaceChildren(
    h(
      'section',
      { class: 'start' },
      h('img', { class: 'mark', src: '/phone/icon-256.png', alt: '' }),
      h('h1', { text: 'Tallowbrook' }),
      h('p', { text: UNREACHABLE_START }),
      h('button', { class: 'btn primary', type: 'button', text: 'Try again', onclick: startAgain }),
    ),
  );
}

let lastAutoCode = null;

function showPairing(message = '') {
  app.mode = 'pairing';
  const route = parseRoute(location.hash);
  const fromAddress = route.page === 'pair' ? route.code : '';
  const name = h('input', {
    id: 'pairName',
    maxLength: 40,
    value: guessPhoneName(navigator.userAgent),
    autocomplete: 'off',
  });
  const code = h('input', {
    id: 'pairCode',
    value: fromAddress,
    placeholder: 'ABCDE FGHJK',
    autocapitalize: 'characters',
    autocomplete: 'one-time-code',
    spellcheck: false,
  });
  const error = h('p', { class: 'error', role: 'alert', id: 'pairError', text: message, hidden: !message });
  const button = h('button', { class: 'btn primary', type: 'submit', text: 'Connect' });
  const submit = async () => {
    button.disabled = true;
    error.hidden = true;
    const failed = (text) => {
      error.textContent = text;
      error.hidden = false;
      button.disabled = false;
    };
    let answer;
    try {
      answer = await fetch('/api/pair', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        credentials: 'same-origin',
        body: JSON.stringify({ code: code.value, name: name.value }),
      });
    } catch {
      failed(UNREACHABLE_START);
      return;
    }
    if (!answer.ok) {
      let text = '';
      try {
        text = (await answer.json())?.error ?? '';
      } catch {
        text = '';
      }
      failed(typeof text === 'string' && text ? text : 'The computer refused this phone.');
      return;
    }
    history.replaceState(null, '', '#/');
    startAgain();
  };
  const form = h(
    'form',
    {
      class: 'pair',
      onsubmit: (event) => {
        event.preventDefault();
        submit();
      },
    },
    h('h1', { text: `Connect this phone to ${app.pc}` }),
    h('p', { class: 'sub', text: 'This phone will talk to that computer only.' }),
    h('label', { for: 'pairName', text: 'Name of this phone' }),
    name,
    h('label', { for: 'pairCode', text: 'Code shown on the computer' }),
    code,
    h('p', { class: 'level-line' }, 'This phone may ', h('strong', { text: 'Reply and approve' }), ', chosen on the computer'),
    error,
    button,
    h('p', { class: 'foot', text: 'On the computer: the Phone panel, Show a code. The code works once, for two minutes.' }),
  );
  root.replaceChildren(h('section', { class: 'pairing' }, form));
  if (fromAddress && !message && fromAddress !== lastAutoCode) {
    lastAutoCode = fromAddress;
    submit();
  }
}

async function startAgain() {
  applyTheme();
  let greeting;
  try {
    greeting = await hello();
  } catch {
    showStartPage();
    return;
  }
  if (typeof greeting.pc === 'string' && greeting.pc) app.pc = greeting.pc;
  if (!greeting.paired) {
    showPairing();
    return;
  }
  app.phone = { notify: { needs: false, done: false, text: false }, notified: false, ...greeting.phone };
  if (location.hash.startsWith('#pair=')) history.replaceState(null, '', '#/');
  app.mode = 'paired';
  root.replaceChildren(h('div', { class: 'shell' }, frame.top, frame.banner, frame.body, frame.bottom));
  connect();
  app.render();
}

app.disconnect = async () => {
  try {
    await fetch('/api/leave', { method: 'POST', credentials: 'same-origin' });
  } catch {
    // leaving goes on without the computer
  }
  forgetPhone();
  startAgain();
};

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.addEventListener('message', (event) => {
    const target = event.data?.go;
    if (typeof target === 'string' && target.startsWith('#')) app.go(target);
  });
  navigator.serviceWorker.getRegistration('/').then((registration) => registration?.update()).catch(() => {});
}
app.notificationsOn = () => notificationsOn(app);

startAgain();
