// The consoles, the compose box, the quote button and the details drawer as a pane of the window:
// the page core's console host, its hooks and its events. It provides the parts that start sessions
// and show plans and shells with { consoles, compose, drawer, openCompose(), toggleDetails(),
// quoteSelection(selection) }.
import { appWindow, openUrl } from '../../shared/bridge.js';
import { consoleLook } from '../core/index.js';
import { createConsoles } from './consoles.js';
import { createCompose } from './compose.js';
import { createQuotePill } from './quote_pill.js';
import { createDrawer } from './drawer.js';

function systemDark(win) {
  return win.matchMedia ? win.matchMedia('(prefers-color-scheme: dark)').matches : true;
}

// The bundle's style sheet holds xterm's and this area's styles.
function linkStyles(doc, href) {
  if (doc.querySelector(`link[href="${href}"]`)) return;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  doc.head.appendChild(link);
}

// Run at registration, before start-up, so that the consoles that still run get their notices in
// the terminal.
function setupConsoles(page) {
  const { doc, win } = page;
  linkStyles(doc, 'main.css');
  const invoke = (name, args = {}) => page.call(name, args);
  let look = consoleLook(page.state.settings, systemDark(win));
  const selection = { listener: null };

  const consoles = createConsoles({
    invoke,
    openUrl: (url) => openUrl(url),
    model: page.sessions,
    settings: () => page.state.settings,
    look: () => look,
    activeId: () => page.sessions.activeId,
    showNote: page.showNote,
    log: page.log,
    renderAll: () => page.renderAll(),
    saveSoon: () => page.saveSoon(),
    onSelection: (id, text, anchor) => selection.listener?.(id, text, anchor),
  });

  page.setConsoles({
    ensure: (id) => consoles.ensure(id),
    has: (id) => consoles.view(id) !== null,
    show: (id) => consoles.showOnly(id),
    hide: (id) => consoles.view(id)?.hide(),
    notice: (id, text) => consoles.notice(id, text),
    repaintWhenShown: (id) => consoles.ensure(id).repaintWhenShown(),
    focus: (id) => consoles.view(id)?.focus(),
    drop: (id) => consoles.dispose(id),
    applyLook(next) {
      look = next;
      consoles.applyLook(next);
    },
    refit: (id) => consoles.view(id)?.refit(),
    output: (payload) => consoles.output(payload),
    pin: (id, size) => consoles.pin(id, size),
  });
  consoles.watchDrops((handler) => appWindow.onDragDropEvent(handler));
  return { consoles, selection };
}

// Run where the page builds its parts: the compose box, the quote button, the drawer.
function buildConsoles(page, panes, { consoles, selection }) {
  const { doc } = page;
  const invoke = (name, args = {}) => page.call(name, args);
  const activeId = () => page.sessions.activeId;
  const refit = () => consoles.refitActive();

  const compose = createCompose({ invoke, consoles, activeId, refit });
  const pill = createQuotePill({ compose, consoles, closePlan: () => page.closeView('planview') });
  selection.listener = (id, text, anchor) =>
    pill.update({ source: 'console', id, text, anchor, area: doc.getElementById('terms') });
  const drawer = createDrawer({
    invoke,
    model: page.sessions,
    ui: () => page.state.ui,
    activeId,
    saveSoon: () => page.saveSoon(),
    refit,
    refreshDigest: (id, delay) => page.refreshDigest(id, delay),
    showNote: page.showNote,
    settings: () => page.state.settings,
    openCode: (root, path) => page.openView('codeview', { root, path }),
    log: page.log,
  });

  page.on('render', () => {
    drawer.render();
    const open = page.views.openView();
    if (open && open !== 'planview') pill.hide();
  });
  page.on('select', () => pill.hide());
  page.on('event:phone-fit', (payload) => {
    const size = payload?.cols == null || payload?.rows == null ? null : { cols: payload.cols, rows: payload.rows };
    consoles.pin(payload?.id, size);
  });
  doc.getElementById('btnDetails')?.addEventListener('click', () => drawer.toggle());

  page.keys.bind('compose', () => compose.open());
  page.keys.bind('details', () => drawer.toggle());

  return {
    consoles,
    compose,
    drawer,
    openCompose: () => compose.open(),
    toggleDetails: () => drawer.toggle(),
    quoteSelection: (quoted) => pill.update(quoted),
  };
}

export const consolePane = {
  id: 'console',
  provides: ['consoles', 'compose', 'drawer', 'openCompose', 'toggleDetails', 'quoteSelection'],
  setup: setupConsoles,
  build: buildConsoles,
  hooks: {
    drawerOpen: (terminals) => terminals.drawer.isOpen(),
    switchCompose: (terminals, id) => terminals.compose.switchTo(id),
  },
};
