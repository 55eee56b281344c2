// Notifications of the main window's page: desktop notifications with attention, pushes to phones,
// activity entries and the last reply after each status step; the usage rows with the runaway guard
// and the budget check; job runs and clicks on notifications. A pane of the window without a
// panel: its hooks follow the sessions, and `usageRow(id)` answers the other panes.
import { errorText } from '../core/errors.js';
import { shortName } from '../core/paths.js';
import { belowRoot } from '../core/places.js';
import { createGuards } from './guards.js';
import { createLastReply } from './last_reply.js';
import { budgetDue, budgetTexts, eventActivity, guardLimit, DEFAULT_GUARD_COST, isPresent, jobRunNotice, noticeText, notifyWanted, phoneOnlyKind, sessionToast } from './rules.js';

const INPUT_EVENTS = ['keydown', 'pointerdown', 'pointermove', 'wheel'];

function buildNotify(page, { phone, jobs }) {
  let lastInput = 0;
  for (const name of INPUT_EVENTS) page.win.addEventListener(name, () => (lastInput = Date.now()), { capture: true, passive: true });
  const present = () => isPresent(page.doc.hasFocus(), lastInput, Date.now());

  const attention = (critical) => page.call('attention', { critical }).catch(() => {});

  // A notification the desktop could not show becomes a web notification, where those are allowed.
  async function toast(title, body, session, { logFailure = true, fallbackBody = body } = {}) {
    try {
      await page.call('toast', { title, body, session });
    } catch (error) {
      if (logFailure) page.log('warn', `toast: ${errorText(error)}`);
      if (page.webNotifications) page.backend.notifications.sendNotification({ title, body: fallbackBody }).catch(() => {});
    }
  }

  function placeOf(folder) {
    if (!folder) return '';
    const root = page.rootOf(folder);
    return [root ? shortName(root) : '', root ? belowRoot(folder, root) : folder].filter(Boolean).join(' / ');
  }

  function phoneNotify(kind, session, name, folder, text) {
    if (!phone.isOn() || present()) return;
    page.call('phone_notify', { kind, session, name, place: placeOf(folder), text: text || null }).catch(() => {});
  }

  function desktopNotify(record, kind) {
    const name = page.sessionName(record);
    const text = noticeText(kind, record);
    phoneNotify(kind, record.id, name, record.cwd, text);
    if (!notifyWanted(kind, page.state.settings)) return;
    attention(kind === 'needs');
    const root = page.rootOf(record.cwd);
    const texts = sessionToast(kind, name, shortName(root || record.cwd), text);
    toast(texts.title, texts.body, record.id);
  }

  const lastReply = createLastReply({ call: page.call, timers: page.win });

  function notifyOrPhone(outcome, phoneKind, text) {
    if (outcome.step.notify) desktopNotify(outcome.record, outcome.step.notify);
    else if (phoneKind) phoneNotify(phoneKind, outcome.record.id, page.sessionName(outcome.record), outcome.record.cwd, text);
  }

  // A newer Stop of the session while the reply is fetched reports for both: a burst of finished
  // turns makes one activity entry and one notification, for the newest, not one each.
  const newestStops = new Map();
  function afterStop(outcome, event, name, phoneKind) {
    const id = outcome.record.id;
    newestStops.set(id, { outcome, name, phoneKind });
    lastReply.fetch(id, event.transcript_path)?.then((reply) => reportStop(id, reply));
  }

  function reportStop(id, reply) {
    const stop = newestStops.get(id);
    newestStops.delete(id);
    if (!stop || !page.sessions.has(id)) return;
    const { record } = stop.outcome;
    if (reply) record.lastMsg = `claude: ${reply}`;
    page.tell('addActivity', 'done', `${stop.name} finished${reply ? `: ${reply}` : ''}`, record.cwd, record.id);
    notifyOrPhone(stop.outcome, stop.phoneKind, record.lastMsg);
    page.renderSoon();
    page.saveSoon();
  }

  function afterHookEvent(outcome, event) {
    const name = page.sessionName(outcome.record);
    const phoneKind = phoneOnlyKind(outcome, present());
    if (outcome.name === 'Stop' && typeof event?.transcript_path === 'string') {
      afterStop(outcome, event, name, phoneKind);
    } else {
      notifyOrPhone(outcome, phoneKind, noticeText(phoneKind, outcome.record));
    }
    const entry = eventActivity(outcome, name, event);
    if (entry) page.tell('addActivity', entry.kind, entry.text, outcome.record.cwd, outcome.record.id);
  }

  const guards = createGuards(page, {
    toast,
    attention,
    activity: (kind, text, cwd, sid) => page.tell('addActivity', kind, text, cwd, sid),
    usageRow: (id) => usageRow(id),
  });

  // ---- usage rows, the guard's second check and the budget

  let usageRows = new Map();
  let usageText = '[]';
  const usageRow = (id) => usageRows.get(id) ?? null;

  async function budgetCheck() {
    const settings = page.state.settings;
    if (!(Number(settings.dailyBudget) > 0)) return;
    try {
      const report = await page.call('usage_report', { days: 1 });
      const day = budgetDue(report, settings.dailyBudget, settings.budgetAlertDay);
      if (!day) return;
      settings.budgetAlertDay = day;
      page.saveSoon();
      const texts = budgetTexts(settings.dailyBudget, report.today);
      page.tell('addActivity', 'needs', texts.activity, '', null);
      toast(texts.title, texts.body, '');
    } catch (error) {
      page.log('warn', `budget check: ${errorText(error)}`);
    }
  }

  async function usageRefresh() {
    try {
      const rows = await page.call('usage_sessions', { ids: page.sessions.list().map((record) => record.id) });
      const listed = (Array.isArray(rows) ? rows : []).filter((row) => typeof row?.session === 'string');
      usageRows = new Map(listed.map((row) => [row.session, row]));
      guards.checkAll();
      // Rows as before draw nothing new (a tripped guard draws by itself).
      const text = JSON.stringify(listed);
      if (text !== usageText) page.renderAll();
      usageText = text;
    } catch (error) {
      page.log('warn', `usage: ${errorText(error)}`);
    }
    await budgetCheck();
  }

  // While the cost limit is on and a session works, the back end counts new usage every 90 s.
  async function usageTick() {
    if (!(guardLimit(page.state.settings.guardCost, DEFAULT_GUARD_COST) > 0)) return;
    if (!page.sessions.list().some((record) => record.status === 'working')) return;
    try {
      await page.call('usage_report', { days: 1 });
    } catch {
      // the refresh below reports what fails
    }
    await usageRefresh();
  }

  page.on('event:usage-update', () => usageRefresh());

  // ---- job runs and clicks on notifications

  page.on('event:job-run', (run) => {
    if (!run || typeof run !== 'object' || run.status === 'running') return;
    const job = jobs.jobs.find((item) => item.id === run.job_id);
    const notice = jobRunNotice(run, job);
    page.tell('addActivity', notice.activity.kind, notice.activity.text, notice.activity.folder, null);
    if (typeof run.session_id === 'string' && run.session_id && !page.jobSessionIds.includes(run.session_id)) {
      page.jobSessionIds.push(run.session_id);
      page.reloadPast();
    }
    if (!notice.toast) return;
    phoneNotify(notice.phone.kind, notice.phone.session, notice.phone.name, '', notice.phone.text);
    toast(notice.toast.title, notice.toast.body, notice.toast.session);
    if (notice.failed) attention(true);
  });

  page.on('event:toast-clicked', (payload) => {
    const id = typeof payload?.id === 'string' ? payload.id : '';
    if (id.startsWith('job:')) {
      const job = jobs.jobs.find((item) => item.id === id.slice(4));
      if (job) page.openView('jobview', job);
    } else if (id && page.sessions.has(id)) {
      page.selectSession(id);
    }
  });
  return { afterHookEvent, guards, usageRow, usageRefresh, usageTick };
}

export const notifyPane = {
  id: 'notify',
  needs: ['phone', 'jobs'],
  build: buildNotify,
  hooks: {
    afterHookEvent: (notify, outcome, event) => notify.afterHookEvent(outcome, event),
    guardStart: (notify, record) => notify.guards.start(record),
    guardCount: (notify, record) => notify.guards.count(record),
    sameFileCheck: (notify, record, file) => notify.guards.sameFile(record, file),
    usageRow: (notify, id) => notify.usageRow(id),
    usageRefresh: (notify) => notify.usageRefresh(),
    usageTick: (notify) => notify.usageTick(),
  },
};
