// One session of the side panel (`SessionRecord`) and the rules that read a list of them.
import { shortName } from './paths.js';
import { cutText } from './status.js';

export function newRecord(id, fields = {}, now = Date.now()) {
  return {
    id,
    cwd: '',
    name: '',
    autoTitle: '',
    createdAt: now,
    lastEvent: now,
    lastMsg: '',
    status: 'starting',
    unread: 0,
    hasTranscript: false,
    external: false,
    running: false,
    ...fields,
  };
}

// The name the session was given or took from its first prompt; '' while it has neither.
export function ownName(record) {
  return record?.name || record?.autoTitle || '';
}

export function sessionName(record) {
  if (!record) return '';
  return ownName(record) || shortName(record.cwd);
}

const LISTED_STATUSES = new Set(['needs', 'done', 'working', 'starting']);

export function isActiveListed(record) {
  return Boolean(record.running || record.pinned || record.unread > 0 || LISTED_STATUSES.has(record.status));
}

function score(record) {
  return (record.status === 'needs' ? 4 : 0) + (record.pinned ? 2 : 0) + (record.unread > 0 ? 1 : 0);
}

export function compareSessions(a, b) {
  return score(b) - score(a) || (b.lastEvent ?? 0) - (a.lastEvent ?? 0);
}

export function sortSessions(records) {
  return [...records].sort(compareSessions);
}

// The next session that wants the user, other than the one in view.
export function nextNeeding(records, activeId) {
  const others = [...records].filter((record) => record.id !== activeId);
  const needing = others.find((record) => record.status === 'needs');
  if (needing) return needing;
  let newest = null;
  for (const record of others) {
    if (record.unread > 0 && (newest === null || record.lastEvent > newest.lastEvent)) newest = record;
  }
  return newest;
}

function itemText(...values) {
  const text = values.find((value) => typeof value === 'string' && value.trim() !== '');
  return cutText(text ?? '', 120);
}

function taskKind(type) {
  const word = String(type ?? '').toLowerCase();
  if (word.includes('shell') || word.includes('bash')) return 'shell';
  if (word.includes('agent')) return 'agent';
  if (word.includes('workflow')) return 'workflow';
  return 'task';
}

function isRunningTask(task) {
  return task && typeof task === 'object' && (task.status === undefined || task.status === null || task.status === 'running');
}

// What a `Stop` event says is still going on in the session.
export function backgroundItems(event) {
  const tasks = Array.isArray(event?.background_tasks) ? event.background_tasks : [];
  const crons = Array.isArray(event?.session_crons) ? event.session_crons : [];
  const items = tasks.filter(isRunningTask).map((task) => ({
    kind: taskKind(task.type),
    text: itemText(task.description, task.command),
  }));
  for (const cron of crons) {
    if (!cron || typeof cron !== 'object') continue;
    items.push({ kind: 'wake', text: itemText(cron.description, cron.prompt, cron.schedule, cron.cron) });
  }
  return items;
}

export function runningTaskIds(event) {
  const tasks = Array.isArray(event?.background_tasks) ? event.background_tasks : [];
  return tasks.filter(isRunningTask).map((task) => task.id ?? task.task_id).filter((id) => id != null);
}
