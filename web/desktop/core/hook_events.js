// What one hook event does to the session list: the record it lands on, its status step,
// and which follow-up work is due. Pure: time, "in view" and logging come from `env`.
import { isAtOrInside, pathKey, shortName } from './paths.js';
import { backgroundItems, newRecord, runningTaskIds } from './records.js';
import { permissionText, statusStep } from './status.js';

const EDIT_TOOLS = new Set(['Edit', 'MultiEdit', 'Write', 'NotebookEdit']);
const DIGEST_TOOLS = new Set(['TaskCreate', 'TaskUpdate', 'TodoWrite', 'Agent', 'Task']);
const SHELL_TOOLS = new Set(['Bash', 'PowerShell']);
const PLAN_TOOLS = new Set(['ExitPlanMode', 'AskUserQuestion']);
// The events that ask for each follow-up, whatever their tool.
const DIGEST_EVENTS = new Set(['Stop', 'UserPromptSubmit', 'SubagentStart', 'SubagentStop']);
const REMOTE_EVENTS = new Set(['SessionStart', 'Stop', 'UserPromptSubmit', 'Notification']);
const PLAN_EVENTS = new Set(['Notification', 'Stop', 'UserPromptSubmit']);
const DOCS_EVENTS = new Set(['Stop', 'SessionStart', 'SessionEnd']);

export function id8(id) {
  return String(id ?? '').slice(0, 8);
}

function text(value) {
  return typeof value === 'string' ? value : '';
}

function eventKey(event) {
  const tab = text(event.tb_tab);
  return tab || text(event.session_id);
}

// A worktree of Claude Code lies in "<folder>/.claude/worktrees/<name>".
function worktreeName(record, cwd) {
  if (!cwd || cwd === record.cwd || pathKey(cwd) === pathKey(record.cwd)) return null;
  if (!isAtOrInside(cwd, record.cwd)) return null;
  if (!/[\\/]\.claude[\\/]worktrees[\\/]/i.test(cwd)) return null;
  return shortName(cwd);
}

function digestDelay(name, event, context) {
  if (DIGEST_EVENTS.has(name)) return 900;
  if (name !== 'PostToolUse') return null;
  const tool = text(event.tool_name);
  if (DIGEST_TOOLS.has(tool)) return 900;
  const inBackground =
    event.tool_input?.run_in_background === true ||
    (event.tool_response && typeof event.tool_response === 'object' && event.tool_response.backgroundTaskId != null);
  if (SHELL_TOOLS.has(tool) && inBackground) return 900;
  if (context.isActive && context.drawerOpen) return 2500;
  return null;
}

function editedFile(name, event) {
  if (name !== 'PostToolUse' || !EDIT_TOOLS.has(text(event.tool_name))) return null;
  const path = text(event.tool_input?.file_path) || text(event.tool_input?.notebook_path);
  return path || null;
}

// The follow-up work an event asks for, for the page to run after the record is updated.
function followUps(name, event, context) {
  const tool = text(event.tool_name);
  return {
    guardStart: name === 'UserPromptSubmit',
    guardCount: name === 'PreToolUse',
    editedFile: editedFile(name, event),
    remoteCheck: REMOTE_EVENTS.has(name),
    digestDelay: digestDelay(name, event, context),
    planRefresh: PLAN_TOOLS.has(tool) || PLAN_EVENTS.has(name),
    pastReload: name === 'Stop' || name === 'SessionEnd',
    docReload: name === 'Stop',
    gitRefresh: name === 'Stop',
    docsRefresh: DOCS_EVENTS.has(name),
    dropSessionData: name === 'SessionEnd',
  };
}

// Applies one hook event to `sessions` (a Map id -> record) and the per-session memory
// `memo` (id -> object). Returns null for an event that is ignored, else what happened.
//
// env: now (ms), inView(id), phoneLooking(id), isActive(id), drawerOpen, log(level, text).
export function applyHookEvent(sessions, memoOf, event, env) {
  if (!event || typeof event !== 'object') return null;
  const name = text(event.hook_event_name);
  const key = eventKey(event);
  if (!name || !key) return null;

  let record = sessions.get(key);
  let created = false;
  if (!record) {
    if (name === 'SessionEnd') return null;
    record = newRecord(key, { cwd: text(event.cwd), external: true, status: 'idle', hasTranscript: true }, env.now);
    sessions.set(key, record);
    created = true;
  }
  const memo = memoOf(key);

  if (name === 'SessionStart') {
    const worktree = worktreeName(record, text(event.cwd));
    if (worktree) {
      record.worktree = worktree;
      record.extraArgs = [];
      record.cwd = text(event.cwd);
      env.log('info', `session ${id8(key)} runs in worktree ${worktree}`);
    }
  }

  const inView = env.inView(key);
  const before = record.status;
  const step = statusStep(record, event, inView);

  if (name === 'Stop') {
    memo.lastStop = { at: env.now, taskIds: runningTaskIds(event) };
    const items = backgroundItems(event);
    if (items.length > 0) {
      memo.background = items;
      env.log('info', `session ${id8(key)} is ready with ${items.length} thing(s) still going on`);
    } else {
      delete memo.background;
    }
  } else if (name === 'SessionEnd') {
    delete memo.background;
  }

  if (step.status && step.status !== before) {
    env.log('info', `status ${id8(key)} ${before} -> ${step.status} (${name})${step.notify ? ` notify=${step.notify}` : ''}`);
  }

  if (step.status) record.status = step.status;
  if (step.text !== null) record.lastMsg = step.text;
  if (step.prompt && !record.autoTitle) record.autoTitle = step.prompt;
  if (step.transcript) record.hasTranscript = true;
  if (step.unread && !env.phoneLooking(key)) record.unread = (record.unread ?? 0) + 1;
  record.lastEvent = env.now;

  const mode = text(event.permission_mode);
  if (mode) record.permMode = mode;
  if (name === 'UserPromptSubmit') {
    delete record.runaway;
    delete record.collide;
  }
  if (name === 'PreToolUse') memo.lastPermission = permissionText(event.tool_name, event.tool_input);
  if (record.status === 'needs') {
    if (before !== 'needs') record.ask = memo.lastPermission ?? '';
  } else {
    delete record.ask;
  }

  return {
    key,
    name,
    record,
    created,
    before,
    step,
    inView,
    becameNeeds: record.status === 'needs' && before !== 'needs',
    follow: followUps(name, event, { isActive: env.isActive(key), drawerOpen: env.drawerOpen }),
  };
}
