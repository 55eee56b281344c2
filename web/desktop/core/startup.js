// Start-up of the main window's page, in its fixed order. The three reads the page cannot
// do without (app facts, the stored document, the running consoles) stop it with their
// error shown in the empty state; every other read leaves empty data and a log line.
import { html } from '../../shared/html.js';
import { setPlatform } from '../../shared/model.js';
import { errorText, isMissingCommand } from './errors.js';
import { createEventGate } from './event_gate.js';
import { createShortcuts, shortcutText } from './keys.js';
import { readPageState, reconcileRunning } from './state.js';
import { seedRoots } from './workspaces.js';

const RENDER_EVERY_MS = 30000;
const REMOTE_EVERY_MS = 45000;
const PAST_EVERY_MS = 60000;
const USAGE_EVERY_MS = 90000;

// A read the start-up cannot do without that has not answered by then is named in the empty state.
const WAIT_TOLD_AFTER_MS = 5000;

// The reads the start-up cannot do without, in the order they are read, with what each is for.
const REQUIRED_READS = {
  app_info: 'reading the application facts',
  store_load: 'loading the saved state',
  sessions_running: 'reading the running consoles',
};

// The other panes load once the first frame is out, or after this long where no frame comes (a
// window that starts hidden draws none).
const FIRST_FRAME_LIMIT_MS = 500;

const EVENTS = [
  'pty-output',
  'pty-exit',
  'toast-clicked',
  'job-run',
  'phone-changed',
  'phone-fit',
  'phone-do',
  'phone-did',
  'usage-update',
  'turn-update',
  'hook-event',
];

class StartupStopped extends Error {}

function showStartupError(page, text) {
  const line = page.doc.getElementById('emptyError');
  line.textContent = text;
  line.hidden = false;
  page.doc.getElementById('empty').hidden = false;
}

function stop(page, name, error) {
  const what = REQUIRED_READS[name];
  const text = errorText(error);
  page.log('error', `start-up stopped: ${name}: ${text}`);
  showStartupError(page, `Tallowbrook could not start: ${what} failed - ${text}`);
  return new StartupStopped(text);
}

// The answers the program served inside the page ({name: {ok, result | error}}), else none.
function servedAnswers(doc) {
  const text = doc.getElementById('tb-start')?.textContent;
  if (!text) return {};
  try {
    const answers = JSON.parse(text);
    return answers && typeof answers === 'object' ? answers : {};
  } catch {
    return {};
  }
}

// The reader of an answer the page came with: its value, or its error thrown.
function servedReader(answer) {
  if (!answer || typeof answer !== 'object' || typeof answer.ok !== 'boolean') return null;
  return answer.ok
    ? () => answer.result
    : () => {
        throw answer.error;
      };
}

// A call already under way, its answer or failure kept until it is read.
function asked(page, name) {
  return page.call(name, {}).then(
    (value) => () => value,
    (error) => () => {
      throw error;
    },
  );
}

// Once the start-up has waited long, the empty state names the first of `waits` still unanswered
// until all have come: a data folder that does not answer gives a window that says so, not a blank
// one. `answered(wait)` marks one; `end()` leaves the empty state to what follows.
function tellWaits(page, waits) {
  let told = false;
  let ended = false;
  const tell = () => {
    const waiting = waits.find((wait) => !wait.answered);
    if (waiting) {
      if (!told) page.log('warn', `start-up waits for ${waiting.name}`);
      showStartupError(page, `Tallowbrook is waiting: ${waiting.what} has not answered in 5 seconds - the data folder may not be answering.`);
      told = true;
    } else if (told) {
      page.doc.getElementById('emptyError').hidden = true;
    }
  };
  const timer = waits.length ? page.timers.setTimeout(tell, WAIT_TOLD_AFTER_MS) : null;
  return {
    answered(wait) {
      wait.answered = true;
      if (told && !ended) tell();
    },
    end() {
      ended = true;
      if (timer !== null) page.timers.clearTimeout(timer);
    },
  };
}

// Each required read: its reader at once when the page came with its answer, else a promise of it,
// with the empty state told of those that keep it waiting.
function requiredReads(page) {
  const served = servedAnswers(page.doc);
  const waits = [];
  const reads = Object.entries(REQUIRED_READS).map(([name, what]) => {
    const inHand = servedReader(served[name]);
    if (inHand) return inHand;
    const wait = { name, what, answered: false };
    waits.push(wait);
    return asked(page, name).then((read) => (watch.answered(wait), read));
  });
  const watch = tellWaits(page, waits);
  return { reads, end: () => watch.end() };
}

function required(page, name, read) {
  try {
    return read();
  } catch (error) {
    throw stop(page, name, error);
  }
}

// The running consoles; a build without consoles has none.
function runningIds(page, read) {
  try {
    const ids = read();
    return Array.isArray(ids) ? ids.filter((id) => typeof id === 'string') : [];
  } catch (error) {
    if (!isMissingCommand(error)) throw stop(page, 'sessions_running', error);
    page.log('info', `running consoles: ${errorText(error)}`);
    return [];
  }
}

async function seedWorkspaces(page) {
  const [past, folders] = await Promise.all([
    page.backend.read('past_sessions', { limit: 400 }, [], 'workspaces'),
    page.backend.read('project_folders', {}, [], 'workspaces'),
  ]);
  page.state.roots = seedRoots(past, folders);
  page.saveSoon();
}

function problemsBanner(page) {
  const problems = [];
  if (!page.app.claude) problems.push(html`The <b>claude</b> CLI was not found on PATH - sessions cannot start.`);
  if (page.app.startup_error) {
    problems.push(html`Startup problem: ${page.app.startup_error} - status highlights may not work.`);
  }
  if (problems.length) page.showBanner(problems.map((line, i) => html`${i ? html`<br>` : ''}${line}`), 'err');
}

async function allowWebNotifications(page) {
  const api = page.backend.notifications;
  try {
    if (await api.isPermissionGranted()) return true;
    return (await api.requestPermission()) === 'granted';
  } catch {
    return false;
  }
}

function wireButtons(page) {
  const { doc } = page;
  page.keys.bind('new', () => page.newSession());
  page.showNewKeys();
  for (const id of ['btnNew', 'btnNew2']) doc.getElementById(id).addEventListener('click', () => page.newSession());
  for (const id of ['btnHistory', 'btnHistory2']) doc.getElementById(id).addEventListener('click', () => page.showHistory());
  doc.getElementById('btnRun')?.addEventListener('click', () => page.toggleRunMenu());
  // Escape closes the full view in front, unless a dialog has it.
  page.win.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.defaultPrevented || doc.querySelector('dialog[open]')) return;
    const open = page.views.openView();
    if (open) {
      event.preventDefault();
      page.closeView(open);
    }
  });
}

// Before the panes are built, so that each binds the keys of what it builds.
function buildShortcuts(page) {
  page.keys = createShortcuts({
    win: page.win,
    keymap: () => page.state.settings.keymap,
    openDialog: () => page.doc.querySelector?.('dialog[open]')?.id ?? null,
    panes: { count: () => page.rail?.paneCount() ?? 0, toggle: (n) => page.rail?.toggleNth(n) },
    switchSession: (how) => page.switchSession(how),
    gitViewOpen: () => page.views.isOpen('gitview'),
    now: () => Date.now(),
    log: page.log,
  });
  page.runAction = (id) => page.keys.run(id);
  page.showNewKeys = () => {
    page.doc.getElementById('newKeys').textContent = shortcutText('new', page.state.settings.keymap);
  };
}

// The back end's events from the page's first moment: those that come while it is being built are
// handled, in order, once it is (`open`); a start-up that stops lets go of them (`close`).
function listenFromTheStart(page) {
  const gate = createEventGate((name, payload) => {
    if (name === 'hook-event') page.onHookEvent(payload);
    else if (name === 'pty-exit') page.onConsoleExit(payload);
    else if (name === 'pty-output') page.consoles.output?.(payload ?? {});
    page.emit(`event:${name}`, payload);
  });
  const unlisten = EVENTS.map((name) => page.backend.listen(name, (payload) => gate.push(name, payload)));
  return {
    open: () => gate.open(),
    close: () => {
      gate.close();
      for (const stop of unlisten) stop?.();
    },
  };
}

function watchWindow(page) {
  page.win.addEventListener('focus', () => page.onWindowFocus());
  const terms = page.doc.getElementById('terms');
  if (typeof page.win.ResizeObserver === 'function') {
    new page.win.ResizeObserver(() => {
      if (page.sessions.activeId) page.consoles.refit(page.sessions.activeId);
    }).observe(terms);
  }
}

function firstFrameOut(win) {
  return new Promise((resolve) => {
    const timer = win.setTimeout(resolve, FIRST_FRAME_LIMIT_MS);
    win.requestAnimationFrame?.(() => {
      win.clearTimeout(timer);
      resolve();
    });
  });
}

// The panes the first frame does without, registered and built after the ones it needs; a chunk
// that fails to load leaves the page with what it has.
async function buildLaterPanes(page, laterPanes) {
  await firstFrameOut(page.win);
  try {
    for (const pane of await laterPanes()) page.registerPane(pane);
  } catch (error) {
    page.log('error', `loading the panes failed: ${errorText(error)}`);
  }
  page.buildPanes();
}

function startTimers(page) {
  const every = (ms, fn) => page.win.setInterval(fn, ms);
  every(RENDER_EVERY_MS, () => page.renderAll());
  every(REMOTE_EVERY_MS, () => page.tell('remoteSweep'));
  every(PAST_EVERY_MS, () => page.reloadPast());
  every(USAGE_EVERY_MS, () => page.tell('usageTick'));
}

// The panes registered with `page.registerPane` are built where the page builds its parts and
// drawn at once; `laterPanes` answers the rest (a promise of panes), built after the first frame.
export async function startPage(page, { laterPanes = null } = {}) {
  page.log('info', 'ui starting');
  const events = listenFromTheStart(page);
  // The three come inside the page as the program serves it and are read at once: nothing then
  // waits between the page's script and its first frame. Any missing (the program serves the page
  // without an answer that is slow to come) is asked, all at once, and read when it comes; their
  // answers are read in this order.
  const { reads, end } = requiredReads(page);
  const inHand = (read) => typeof read === 'function';
  try {
    // 1. The application's facts.
    page.app = required(page, 'app_info', inHand(reads[0]) ? reads[0] : await reads[0]);
    setPlatform(page.app.os);

    // 2. The stored document, its look at once (the window shows with the page's first colours),
    // and the consoles that still run.
    const stored = readPageState(required(page, 'store_load', inHand(reads[1]) ? reads[1] : await reads[1]));
    page.state.firstRun = stored.firstRun;
    page.state.roots = stored.roots;
    page.state.settings = stored.settings;
    page.state.ui = stored.ui;
    page.applyTheme();
    const running = reconcileRunning(stored.sessions, runningIds(page, inHand(reads[2]) ? reads[2] : await reads[2]));
    end();
    page.sessions.replaceAll(stored.sessions, stored.activeId);
    for (const id of running) {
      page.consoles.ensure(id);
      page.consoles.notice(id, 'reconnected (earlier output is not shown)');
      page.consoles.repaintWhenShown?.(id);
    }
  } catch (error) {
    end();
    events.close();
    if (error instanceof StartupStopped) return false;
    throw error;
  }

  // 3. The panes of the first frame and the page's own handlers, drawn; then the other panes.
  // What the user asks for meanwhile runs once they are built.
  buildShortcuts(page);
  page.buildPanes();
  wireButtons(page);
  page.renderAll();
  if (laterPanes) await buildLaterPanes(page, laterPanes);
  page.allBuilt();

  // 4. Background reads: none of them may stop the page.
  if (page.state.roots.length === 0) await seedWorkspaces(page);
  page.jobSessionIds = await page.backend.read('job_session_ids', {}, [], 'job sessions');
  page.templates = await page.backend.read('templates_list', {}, [], 'templates');
  page.backend.read('history_config', {}, null, 'history settings').then((config) => {
    if (config && typeof config === 'object') page.historyConfig = config;
  });
  page.reloadPast();
  if (page.rail && !page.rail.state.collapsed) page.rail.show(page.rail.state.panel);

  // 5. The back end's events, those that came meanwhile first.
  events.open();
  watchWindow(page);

  // 6. Web notifications stand in for failed toasts.
  allowWebNotifications(page).then((allowed) => (page.webNotifications = allowed));

  // 7. What the user should know before anything else.
  problemsBanner(page);

  // 8. First drawing, the session in view again, usage, updates.
  page.renderAll();
  if (page.sessions.activeId) page.selectSession(page.sessions.activeId);
  page.tell('usageRefresh');
  page.tell('startUpdater');
  startTimers(page);

  // 9. Release notes of the versions since the last run.
  const version = page.app.version;
  if (page.state.settings.seenVersion !== version) {
    if (!page.state.firstRun) page.tell('showReleaseNotes', page.state.settings.seenVersion);
    page.state.settings.seenVersion = version;
    page.saveSoon();
  }
  page.emit('started');
  // Scripts and tests that drive the window wait for this, not for the first frame.
  page.doc.documentElement.dataset.started = 'true';
  return true;
}
