// The page core: the state the page keeps, the helpers every panel and view uses, the
// render cycle, selecting sessions and the handlers of the back end's session events.
// Panes plug in through `page.registerPane` (their hooks answer the core's extension points),
// `page.on` and `page.views`; what no pane answers stays a quiet default.
import { html, render } from '../../shared/html.js';
import { SessionModel } from './session_model.js';
import { id8 } from './hook_events.js';
import { createKeyedLater } from './later.js';
import { createRegistry } from './registry.js';
import { sessionName as nameOfRecord } from './records.js';
import { createPlainConsoles } from './consoles.js';
import { createBanner, createDialogs } from './dialogs.js';
import { openState } from './full_view.js';
import { createTitleLine } from './title_line.js';
import { errorText, isMissingCommand } from './errors.js';
import { readLocalJson, writeLocalJson } from './local.js';
import { rootOf as rootAmong } from './paths.js';
import { createSaver, createSaveFailureReporter } from './saver.js';
import { budgetDollars, defaultLayout, defaultSettings, pageDocument } from './state.js';
import { activeBadge, summaryParts, trayText, windowTitle } from './summary.js';
import { applyPageTheme, consoleLook } from './theme.js';
import { VIEW_IDS, createViewSwitcher } from './views.js';

const DIGEST_MS = 900;
const PLAN_MS = 700;
const REMOTE_MS = 1200;

function placeholderView(doc, id) {
  const state = openState(doc.getElementById(id));
  return { placeholder: true, open: state.show, hide: state.hide, isOpen: state.isOpen };
}

const RENDER_LATEST_MS = 100;
const RENDER_GAP_MS = 100;

// The page object with the state it keeps and the dialogs, before any of its operations.
function basePage({ doc, win, backend, timers }) {
  const banner = createBanner(doc, timers);
  const dialogs = createDialogs(doc);

  const page = {
    doc,
    win,
    timers,
    backend,
    app: null,
    state: { firstRun: false, roots: [], settings: defaultSettings(), ui: defaultLayout() },
    sessions: new SessionModel(),
    past: [],
    jobSessionIds: [],
    templates: [],
    historyConfig: { enabled: true, keep_days: 30 },
    webNotifications: false,
    rail: null,
    consoles: createPlainConsoles(doc),
    views: null,
    showBanner: banner.showBanner,
    showNote: banner.showNote,
    confirmDialog: dialogs.confirmDialog,
    askText: dialogs.askText,
  };
  page.titleLine = createTitleLine({ doc, save: () => page.saveSoon(), log: (level, msg) => page.log(level, msg) });
  return page;
}

// The panes and the core's extension points they answer.
function addPanes(page) {
  const registry = createRegistry(page);
  page.registerPane = (spec) => registry.register(spec);
  page.buildPanes = () => registry.buildAll();
  page.tell = registry.tell;
  page.ask = registry.ask;

  // What the user asks for before every pane is built waits for them, then runs in order.
  let waiting = [];
  page.whenBuilt = (fn) => (waiting ? waiting.push(fn) : fn());
  page.allBuilt = () => {
    const list = waiting ?? [];
    waiting = null;
    for (const fn of list) fn();
  };

  // Starting sessions and the past sessions, as the sessions pane does them; a note until it is there.
  page.newSession = (options) =>
    page.whenBuilt(() => page.tell('newSession', options) || page.showNote('Starting sessions is not available in this build yet.'));
  page.showHistory = () => page.whenBuilt(() => page.tell('showHistory') || page.showNote('History is not available in this build yet.'));
  page.toggleRunMenu = () => page.whenBuilt(() => page.tell('toggleRunMenu') || page.showNote('Templates are not available in this build yet.'));
  page.resumeSession = (record) =>
    page.whenBuilt(
      () => page.tell('resumeSession', record) || page.log('info', `resume ${id8(record.id)}: starting sessions is not available yet`),
    );
  page.reloadPast = () => page.tell('reloadPast') || page.loadPast();
}

// The road to the back end, the local storage, the page's own events and the session helpers.
function addBridge(page, { doc, win, backend }) {
  const listeners = new Map();
  page.log = (level, msg) => backend.log(level, msg);
  // The web view may refuse its storage altogether; then nothing is kept.
  const storage = () => {
    try {
      return win.localStorage;
    } catch {
      return null;
    }
  };
  page.local = {
    get: (key, fallback) => readLocalJson(storage(), key, fallback),
    set: (key, value) => writeLocalJson(storage(), key, value),
  };
  page.call = (name, args) => backend.call(name, args);

  page.on = (name, fn) => {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(fn);
    return () => listeners.set(name, listeners.get(name).filter((other) => other !== fn));
  };
  page.emit = (name, ...args) => {
    for (const fn of listeners.get(name) ?? []) {
      try {
        fn(...args);
      } catch (error) {
        page.log('error', `${name} handler: ${error?.stack ?? errorText(error)}`);
      }
    }
  };

  page.rootOf = (path) => rootAmong(path, page.state.roots);
  page.sessionName = (recordOrId) => nameOfRecord(typeof recordOrId === 'string' ? page.sessions.get(recordOrId) : recordOrId);
  page.isFocused = () => doc.hasFocus() && doc.visibilityState === 'visible';
  page.inView = (id) => id != null && id === page.sessions.activeId && page.isFocused();

  page.setConsoles = (host) => {
    const old = page.consoles;
    const handed = new Map(page.sessions.list().map((record) => [record.id, old.handover?.(record.id)]));
    for (const record of page.sessions.list()) old.drop(record.id);
    page.consoles = host;
    for (const record of page.sessions.list()) {
      if (!record.running) continue;
      host.ensure(record.id);
      const given = handed.get(record.id);
      for (const text of given?.notices ?? []) host.notice(record.id, text);
      if (given?.repaint) host.repaintWhenShown?.(record.id);
    }
    if (page.sessions.activeId) host.show(page.sessions.activeId);
  };

}

// Saving the page's document, soon or now; failures are reported once per run of them.
function addSaving(page, { backend, timers }) {
  const reporter = createSaveFailureReporter({
    log: page.log,
    note: (text) => page.showNote(text, 'err'),
  });
  const saver = createSaver({
    build: () => page.pageDocument(),
    save: (value) => backend.call('store_save', { value }),
    onError: (error) => {
      console.error('store_save failed', error);
      reporter.failed(errorText(error));
    },
    onSaved: reporter.saved,
    timers,
  });
  page.saveSoon = () => saver.saveSoon();
  page.saveNow = () => saver.saveNow();
  // A change made just before the application quits is written, not dropped with its timer.
  page.savePending = () => (saver.pending ? saver.saveNow() : true);
  backend.beforeQuit?.(page.savePending);
  page.pageDocument = () =>
    pageDocument({
      roots: page.state.roots,
      sessions: page.sessions.list(),
      activeId: page.sessions.activeId,
      settings: page.state.settings,
      ui: page.state.ui,
      rail: page.rail?.state,
      gitNewestFirst: page.ask('gitNewestFirst') ?? page.state.ui.gitNewestFirst,
      collapsedToSave: page.views?.collapsedToSave(),
    });

}

// The full views, and what the side panel's rail reports.
function addViews(page, { doc }) {
  page.views = createViewSwitcher({
    panel: {
      collapsed: () => Boolean(page.rail?.state.collapsed),
      setCollapsed: (collapsed) => page.rail?.setCollapsed(collapsed),
    },
    onChange: () => {
      page.renderAll();
      if (page.sessions.activeId) page.consoles.show(page.sessions.activeId);
    },
  });
  for (const id of VIEW_IDS) page.views.register(id, placeholderView(doc, id));

  page.openView = (id, ...args) => {
    page.views.beforeOpen(id);
    page.views.view(id).open(...args);
    page.renderAll();
  };
  page.closeView = (id) => page.views.close(id);

  // The rail calls back on every change of the side panel: its open pane, fold state, width, order.
  page.railChanged = (state, opened) => {
    page.titleLine.railChanged(state, opened);
    page.emit('rail', state, opened);
    if (opened === 'active' || opened === 'all') page.renderAll();
    page.saveSoon();
  };
}

// The look, and drawing the parts every render draws: the summary, the tray, the title, the badge.
function addRendering(page, { doc, win, backend, timers }) {
  let shownTitle = doc.title;
  let shownTray = null;

  function showMainArea() {
    const viewOpen = page.views.anyOpen();
    const active = page.sessions.active();
    doc.getElementById('work').hidden = viewOpen;
    // A full view keeps its header clear of the banner: the banner takes a row of its own there.
    doc.getElementById('main')?.classList.toggle('view-open', viewOpen);
    doc.getElementById('bar').hidden = !active || viewOpen;
    doc.getElementById('empty').hidden = Boolean(active);
  }

  const darkQuery = win.matchMedia?.('(prefers-color-scheme: dark)');
  page.applyTheme = () => {
    const systemDark = darkQuery ? darkQuery.matches : true;
    const theme = applyPageTheme(doc.documentElement, page.state.settings, systemDark);
    const look = consoleLook(page.state.settings, systemDark);
    page.consoles.applyLook(look);
    page.emit('look', look);
    Promise.resolve()
      .then(() => backend.setWindowTheme(theme.kind))
      .catch((error) => page.log('warn', `window theme: ${errorText(error)}`));
  };
  darkQuery?.addEventListener?.('change', () => {
    if (page.state.settings.theme === 'system') page.applyTheme();
  });

  // A storm of hook events draws at most every 100 ms: on the next frame when the last drawing is
  // older, else once that time has passed. Each drawing builds every session row anew; drawn every
  // frame, a storm left the web process holding tens of megabytes it had thrown away. The timer
  // stands in where frames stop (a hidden window), so the tray and the title still follow.
  let renderPending = false;
  let lastDrawn = -Infinity;
  const renderPendingNow = () => {
    if (!renderPending) return;
    renderPending = false;
    page.renderAll();
  };
  page.renderSoon = () => {
    if (renderPending) return;
    renderPending = true;
    const wait = lastDrawn + RENDER_GAP_MS - Date.now();
    if (wait > 0) {
      timers.setTimeout(renderPendingNow, wait);
      return;
    }
    win.requestAnimationFrame?.(renderPendingNow);
    timers.setTimeout(renderPendingNow, RENDER_LATEST_MS);
  };

  page.renderAll = () => {
    // A drawing now is the one a storm was waiting for.
    renderPending = false;
    lastDrawn = Date.now();
    const records = page.sessions.list();
    const parts = summaryParts(records);
    render(
      doc.getElementById('summary'),
      parts.length
        ? parts.map((part, i) => html`${i ? ' · ' : ''}<span class="st-${part.status}">${part.text}</span>`)
        : html`<span class="quiet">all quiet</span>`,
    );
    const tray = trayText(parts);
    // Told only when it changes: renders come many times a second while sessions work.
    if (tray !== shownTray) {
      shownTray = tray;
      backend.call('tray_status', { tooltip: tray }).catch(() => {});
    }
    const title = windowTitle(tray);
    if (title !== shownTitle) {
      shownTitle = title;
      doc.title = title;
      backend.setWindowTitle(title);
    }
    const badge = activeBadge(records);
    page.rail?.badge('active', badge.text, badge.kind);
    showMainArea();
    page.emit('render');
  };

}

// The reads of a session's digest, plan, turns and Remote Control state, and of the past sessions.
function addSessionReads(page, { backend, timers }) {
  const missingLogged = new Set();

  // A background refresh: a command this build lacks is logged once, other failures each time.
  function logRefreshError(what, name, error) {
    if (isMissingCommand(error)) {
      if (missingLogged.has(name)) return;
      missingLogged.add(name);
    }
    page.log('warn', `${what}: ${errorText(error)}`);
  }

  async function readDigest(id) {
    try {
      const digest = await backend.call('session_digest', { session: id });
      const record = page.sessions.get(id);
      if (!record) return;
      page.sessions.memo(id).digest = digest;
      if (!record.permMode && typeof digest?.permission_mode === 'string' && digest.permission_mode) {
        record.permMode = digest.permission_mode;
      }
      page.emit('digest', id, digest);
      page.renderAll();
    } catch (error) {
      logRefreshError('digest', 'session_digest', error);
    }
  }

  async function readPlan(id) {
    try {
      const plan = await backend.call('session_plan', { session: id });
      if (!page.sessions.has(id)) return;
      page.sessions.memo(id).plan = plan;
      page.emit('plan', id, plan);
    } catch (error) {
      logRefreshError('plan', 'session_plan', error);
    }
  }

  // A newer request of a session's read puts the pending one off.
  const digestLater = createKeyedLater(timers, readDigest);
  const planLater = createKeyedLater(timers, readPlan);
  const remoteLater = createKeyedLater(timers, (id) => page.tell('remoteCheck', id));
  page.refreshDigest = (id, delay = DIGEST_MS) => digestLater(id, delay);
  page.refreshPlan = (id, delay = PLAN_MS) => planLater(id, delay);
  page.requestRemoteCheck = (id, delay = REMOTE_MS) => remoteLater(id, delay);

  // One read per session at a time: asks that come while it runs make a single read after it.
  const turnReads = new Map();
  page.loadTurns = async (id) => {
    if (turnReads.has(id)) {
      turnReads.set(id, true);
      return;
    }
    do {
      turnReads.set(id, false);
      try {
        const turns = await backend.call('turns_list', { session: id });
        if (page.sessions.has(id)) page.sessions.memo(id).turns = Array.isArray(turns) ? turns : [];
      } catch {
        if (page.sessions.has(id)) delete page.sessions.memo(id).turns;
      }
    } while (turnReads.get(id));
    turnReads.delete(id);
    page.emit('turns', id);
  };

  // The back end recorded a turn of the session. Only the session in view shows its turns (the
  // session bar's changes button), so another's list is dropped and read when it is selected: a
  // storm of prompts brings this with every turn, and each read is the session's whole list.
  page.turnsChanged = (id) => {
    if (id === page.sessions.activeId || turnReads.has(id)) page.loadTurns(id);
    else delete page.sessions.memo(id).turns;
  };

  // The past sessions; the sessions pane reloads them on its own schedule.

  let pastLoading = false;
  page.loadPast = async () => {
    if (pastLoading) return;
    pastLoading = true;
    try {
      const rows = await backend.read('past_sessions', { limit: 400 }, [], 'past sessions');
      const jobs = new Set(page.jobSessionIds);
      page.past = (Array.isArray(rows) ? rows : []).filter((row) => !jobs.has(row.id));
      page.emit('past');
      page.renderAll();
    } finally {
      pastLoading = false;
    }
  };
}

// Selecting and switching sessions, and what the user marks on them.
function addSelecting(page, { doc }) {
  function pastModified(id) {
    const row = page.past.find((session) => session.id === id);
    return typeof row?.modified_ms === 'number' ? row.modified_ms : null;
  }

  // `keepViews`: the full view in front stays (a view that forgot the session in view).
  page.selectSession = (id, { keepViews = false } = {}) => {
    if (!keepViews) page.views.beforeSelect();
    const record = page.sessions.get(id);
    if (record) {
      const memo = page.sessions.memo(id);
      if (memo.plan === undefined) page.refreshPlan(id, 0);
      if (memo.digest === undefined) page.refreshDigest(id, 0);
      if (memo.turns === undefined) page.loadTurns(id);
      page.tell('remoteCheck', id);
    }
    doc.getElementById('quotePill').hidden = true;

    const previous = page.sessions.activeId;
    if (previous && previous !== id) page.consoles.hide(previous);
    const result = page.sessions.select(id ?? null, {
      globalHooks: Boolean(page.app?.global_hooks),
      pastModified,
      now: Date.now(),
      log: page.log,
    });
    page.tell('closeShellDockFor', id ?? null);
    page.tell('switchCompose', id ?? null);
    page.emit('select', id ?? null, previous);
    if (result.record) {
      page.consoles.ensure(id);
      page.consoles.show(id);
      if (result.resume) page.resumeSession(result.record);
      else if (result.adoptNotice) {
        page.consoles.notice(
          id,
          'This session may still be running in a terminal (it was active in the last few minutes). Close it there first, then click "Adopt here" to continue it in Tallowbrook.',
        );
      }
    }
    page.renderAll();
    page.saveSoon();
  };

  // Ctrl+1..9 and Ctrl+Tab: the Nth, next or previous of the sessions the Active pane lists.
  page.switchSession = ({ nth = 0, step = 0 }) => {
    const listed = page.sessions.activeListed();
    if (nth) {
      if (listed[nth - 1]) page.selectSession(listed[nth - 1].id);
      return;
    }
    if (listed.length === 0) return;
    const at = listed.findIndex((record) => record.id === page.sessions.activeId);
    const next = at < 0 ? (step > 0 ? 0 : listed.length - 1) : (at + step + listed.length) % listed.length;
    page.selectSession(listed[next].id);
  };

  // The daily budget as the settings and the Usage pane set it: a new one may alert again today.
  page.setDailyBudget = (value) => {
    const budget = budgetDollars(value);
    if (budget === null) delete page.state.settings.dailyBudget;
    else page.state.settings.dailyBudget = budget;
    delete page.state.settings.budgetAlertDay;
    page.saveSoon();
    page.emit('budget', budget);
    return budget;
  };

  page.markUnread = (id) => {
    if (page.sessions.markUnread(id)) {
      page.renderAll();
      page.saveSoon();
    }
  };

  page.setPhonesLooking = (ids) => {
    if (page.sessions.setPhonesLooking(ids)) {
      page.renderAll();
      page.saveSoon();
    }
  };

}

// The handlers of the back end's session events.
function addSessionEvents(page) {
  function runFollowUps(outcome, event) {
    const { key, record, follow } = outcome;
    if (follow.guardStart) page.tell('guardStart', record);
    if (follow.guardCount) page.tell('guardCount', record);
    if (follow.editedFile) page.tell('sameFileCheck', record, follow.editedFile);
    if (follow.dropSessionData) {
      const memo = page.sessions.memo(key);
      delete memo.edits;
      delete memo.guard;
      delete memo.remote;
    }
    if (follow.remoteCheck) page.requestRemoteCheck(key);
    if (follow.digestDelay !== null) page.refreshDigest(key, follow.digestDelay);
    page.tell('afterHookEvent', outcome, event);
    if (follow.pastReload) page.reloadPast();
    if (follow.docReload) page.tell('docReload', record);
    if (follow.gitRefresh) page.tell('gitRefresh', record);
    if (follow.docsRefresh) page.tell('docsRefresh', record);
    if (follow.planRefresh) page.refreshPlan(key);
  }

  page.onHookEvent = (event) => {
    try {
      const outcome = page.sessions.hookEvent(event, {
        now: Date.now(),
        focused: page.isFocused(),
        drawerOpen: Boolean(page.ask('drawerOpen')),
        log: page.log,
      });
      if (!outcome) return;
      runFollowUps(outcome, event);
      page.emit('hook-event', outcome, event);
      page.renderSoon();
      page.saveSoon();
    } catch (error) {
      page.log('error', `hook handler (${event?.hook_event_name}): ${error?.stack ?? errorText(error)}`);
    }
  };

  page.onConsoleExit = (payload) => {
    const id = payload?.id;
    const exit = page.sessions.exited(id, payload?.code ?? null, Date.now());
    if (!exit) return;
    if (exit.activity) page.tell('addActivity', 'exit', exit.activity, exit.record.cwd, id);
    page.consoles.notice(id, exit.notice);
    page.emit('exit', exit.record, payload?.code ?? null);
    page.renderAll();
    page.saveSoon();
  };

  page.onWindowFocus = () => {
    if (page.sessions.focused()) {
      page.renderAll();
      page.saveSoon();
    }
    if (page.sessions.activeId) page.consoles.focus(page.sessions.activeId);
  };

}

export function createPage({ doc, win, backend, timers = win }) {
  const env = { doc, win, backend, timers };
  const page = basePage(env);
  addPanes(page);
  addBridge(page, env);
  addSaving(page, env);
  addViews(page, env);
  addRendering(page, env);
  addSessionReads(page, env);
  addSelecting(page, env);
  addSessionEvents(page);
  return page;
}
