// When the user is told about a session, and in which words: presence, notification kinds, toast
// and activity texts, money, the budget check and the job-run texts. DOM-free; times come in.
import { isRecent } from '../../shared/formats.js';

export const SAME_FILE_MS = 1800000;
export const DEFAULT_GUARD_TOOLS = 500;
export const DEFAULT_GUARD_COST = 50;

// The user is present while the window has focus and the last input is under two minutes old.
export function isPresent(focused, lastInputMs, now) {
  return isRecent(focused, lastInputMs, now);
}

// The kind phones hear of when the desktop is not told: only while the user is away.
export function phoneOnlyKind(outcome, present) {
  if (outcome.step?.notify || present) return null;
  if (outcome.becameNeeds) return 'needs';
  if (outcome.name === 'Stop') return 'done';
  return null;
}

// What a notification of the session says: the question while it needs the user, else its last message.
export function noticeText(kind, record) {
  if (kind === 'needs' && record.ask) return record.ask;
  return record.lastMsg || '';
}

export function notifyWanted(kind, settings) {
  if (kind === 'needs') return settings.notifyNeeds !== false;
  if (kind === 'done') return Boolean(settings.notifyDone);
  return false;
}

export function sessionToast(kind, name, workspace, text) {
  const title = kind === 'needs' ? `⚠ ${name} needs you` : `✓ ${name} is done`;
  const body = [workspace, text].filter(Boolean).join(' · ');
  return { title, body };
}

// The activity entry an event adds right away (a Stop with a transcript adds its own after the reply).
export function eventActivity(outcome, name, event) {
  if (outcome.name === 'Stop' && typeof event?.transcript_path !== 'string') return { kind: 'done', text: `${name} finished` };
  if (outcome.name === 'Stop') return null;
  if (outcome.becameNeeds) {
    const detail = outcome.record.ask || outcome.step?.text || '';
    return { kind: 'needs', text: `${name} needs you${detail ? `: ${detail}` : ''}` };
  }
  if (outcome.name === 'SessionEnd') return { kind: 'end', text: `${name} ended` };
  return null;
}

// "$0", "$12.34", "$1,234".
export function moneyText(amount) {
  const value = Number(amount);
  if (!(value > 0)) return '$0';
  if (value < 100) return `$${value.toFixed(2)}`;
  return `$${Math.round(value).toLocaleString('en-US')}`;
}

// A guard limit from the settings: blank or unreadable is the default, 0 is off.
export function guardLimit(value, fallback) {
  const number = Number(value);
  return value === undefined || value === null || value === '' || !Number.isFinite(number) || number < 0 ? fallback : number;
}

// Why a turn looks like it runs away, or ''. `startCost` null: no cost known since the prompt yet.
export function guardReason({ tools, startCost, cost }, settings) {
  const costLimit = guardLimit(settings.guardCost, DEFAULT_GUARD_COST);
  const toolLimit = guardLimit(settings.guardTools, DEFAULT_GUARD_TOOLS);
  if (costLimit > 0 && startCost !== null && typeof cost === 'number') {
    const spent = Math.max(0, cost - startCost);
    if (spent > costLimit) return `this turn has cost $${spent.toFixed(2)} (limit $${costLimit})`;
  }
  if (toolLimit > 0 && tools > toolLimit) return `this turn has made ${tools} tool calls (limit ${toolLimit})`;
  return '';
}

export function runawayTexts(name, reason, interrupted) {
  const title = `${name} may be running away`;
  return {
    title,
    activity: `${title}: ${reason}${interrupted ? ' - interrupted' : ''}`,
    body: interrupted ? `${reason}. It was interrupted.` : `${reason}. Open it to check.`,
    notice: `runaway guard: ${reason} - interrupted (Esc). Change the limits in Settings, Notifications.`,
  };
}

export function fileNameOf(path) {
  const parts = String(path).split(/[\\/]/);
  return parts[parts.length - 1] || String(path);
}

export function isLive(record) {
  return Boolean(record.running || (record.external && record.status !== 'exited'));
}

// The first other live session that edited the same file in the last half hour.
// `others`: [{record, edits (Map key -> ms)}].
export function sameFilePartner(id, key, others, now) {
  for (const { record, edits } of others) {
    if (record.id === id || !isLive(record)) continue;
    const at = edits instanceof Map ? edits.get(key) : undefined;
    if (typeof at === 'number' && now - at <= SAME_FILE_MS) return record;
  }
  return null;
}

export function sameFileTexts(fileName, thisName, otherName) {
  const title = `Two sessions are editing ${fileName}`;
  return {
    title,
    activity: `${title}: ${thisName} and ${otherName}`,
    body: `${thisName} and ${otherName} both changed it in the last half hour - the later write wins.`,
  };
}

// The day of a one-day report when its cost passed the budget and that day has not alerted yet.
export function budgetDue(report, budget, alertedDay) {
  const days = Array.isArray(report?.days) ? report.days : [];
  const day = days.length ? days[days.length - 1]?.day : undefined;
  const today = Number(report?.today);
  if (!(Number(budget) > 0) || typeof day !== 'string' || !(today >= Number(budget)) || alertedDay === day) return null;
  return day;
}

export function budgetTexts(budget, today) {
  const title = `Today's Claude usage passed ${moneyText(budget)}`;
  return {
    title,
    body: `${moneyText(today)} so far today (at API prices). Open Usage for the breakdown.`,
    activity: `${title}: ${moneyText(today)} so far`,
  };
}

const RUN_LABELS = { running: 'running', ok: 'ok', attention: 'needs attention', error: 'failed', timeout: 'timed out' };

export function runLabel(status) {
  return Object.hasOwn(RUN_LABELS, status) ? RUN_LABELS[status] : String(status ?? '');
}

// What a finished run tells: its activity entry and, unless the job's `notify` keeps it quiet, the toast.
export function jobRunNotice(run, job) {
  const failed = run.status !== 'ok';
  const name = run.job_name || job?.name || '';
  const label = runLabel(run.status);
  const summary = typeof run.summary === 'string' ? run.summary : '';
  const kind = run.status === 'attention' ? 'job-attention' : failed ? 'job-error' : 'job-ok';
  const activity = { kind, text: `${name}: ${label}${summary ? ` - ${summary}` : ''}`, folder: job?.folder ?? '' };
  const notify = job?.notify || 'always';
  const quiet = notify === 'never' || (notify === 'attention' && !failed);
  return {
    failed,
    activity,
    toast: quiet
      ? null
      : { title: `${failed ? '⚠' : '⏱'} ${name}: ${label}`, body: summary || 'Open the report in Tallowbrook', session: `job:${run.job_id}` },
    phone: quiet ? null : { kind: 'job', session: run.job_id, name, text: summary },
  };
}
