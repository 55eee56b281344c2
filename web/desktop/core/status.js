// The status machine of a session: what one hook event does to its status and status text.
// Pure: the caller says whether the session is in view and applies the result.
import { STATUS_LABELS } from '../../shared/model.js';

export { STATUS_LABELS };

export const STATUSES = Object.freeze(['starting', 'idle', 'working', 'needs', 'done', 'exited', 'suspended']);

export const PERM_MODE_LABELS = Object.freeze({
  plan: { text: 'plan', title: 'Plan mode: Claude proposes a plan before changing anything' },
  acceptEdits: { text: 'auto-edit', title: 'Edits are accepted without asking; commands still ask' },
  auto: { text: 'auto', title: 'Auto mode: Claude decides when to ask' },
  dontAsk: { text: 'no prompts', title: 'Anything not already allowed is denied without asking' },
  bypassPermissions: {
    text: 'bypass',
    title: 'Permission checks are OFF for this session - every tool runs without asking',
    danger: true,
  },
});

export function statusLabel(status) {
  return STATUS_LABELS[status] ?? String(status ?? '');
}

export function permModeLabel(mode) {
  return Object.hasOwn(PERM_MODE_LABELS, mode) ? PERM_MODE_LABELS[mode] : null;
}

// Cut to `max` characters, the last one an ellipsis; counted in code points so an
// emoji is never split in half.
export function cutText(text, max) {
  const chars = [...String(text ?? '')];
  return chars.length <= max ? chars.join('') : chars.slice(0, max - 1).join('') + '…';
}

// The first line of a text, trimmed and cut to 140 characters.
export function firstLine(text) {
  const line = String(text ?? '').split(/\r?\n|\r/)[0];
  return cutText(line.trim(), 140);
}

function firstNonEmptyLine(text) {
  const line = String(text ?? '')
    .split(/\r?\n|\r/)
    .map((part) => part.trim())
    .find((part) => part !== '');
  return cutText(line ?? '', 120);
}

function textOf(value) {
  return typeof value === 'string' ? value : '';
}

function toolDisplayName(name) {
  return name.replace(/^mcp__/, '').split('__').join(' / ');
}

function firstQuestion(input) {
  const questions = Array.isArray(input?.questions) ? input.questions : [];
  const first = questions[0];
  if (typeof first === 'string') return first;
  return textOf(first?.question);
}

// What a tool call asks the user for, as the session list shows it while it waits.
export function permissionText(toolName, toolInput) {
  const name = textOf(toolName);
  const input = toolInput && typeof toolInput === 'object' ? toolInput : {};
  const line = (lead, value) => `${lead}${firstNonEmptyLine(textOf(value))}`;
  switch (name) {
    case '':
      return '';
    case 'Bash':
    case 'PowerShell':
      return line('wants to run: ', input.command);
    case 'Edit':
    case 'MultiEdit':
    case 'NotebookEdit':
      return line('wants to edit: ', input.file_path ?? input.notebook_path);
    case 'Write':
      return line('wants to write: ', input.file_path);
    case 'Read':
      return line('wants to read: ', input.file_path);
    case 'WebFetch':
      return line('wants to fetch: ', input.url);
    case 'WebSearch':
      return line('wants to search: ', input.query);
    case 'ExitPlanMode':
      return 'has a plan for you to review';
    case 'AskUserQuestion': {
      const question = firstNonEmptyLine(firstQuestion(input));
      return question ? `asks: ${question}` : 'has a question for you';
    }
    default:
      return `wants to use ${toolDisplayName(name)}`;
  }
}

function permissionRequestText(toolName) {
  if (toolName === 'AskUserQuestion') return 'Claude has a question for you';
  if (toolName === 'ExitPlanMode') return 'Claude has a plan for you to review';
  if (toolName) return `Claude needs your permission to use ${toolName}`;
  return 'needs your input';
}

function isIdleNotice(event) {
  return event.notification_type === 'idle_prompt' || /waiting for your input/i.test(textOf(event.message));
}

const NOTHING = Object.freeze({ status: null, text: null, prompt: null, transcript: false, unread: false, notify: null });

function step(fields) {
  return { ...NOTHING, ...fields };
}

// Asking for the user counts an unread event and notifies, unless the user is looking at it.
function asking(inView, text) {
  return step({ status: 'needs', text, unread: !inView, notify: inView ? null : 'needs' });
}

// The result: `status` (null: unchanged), `text` (null: unchanged), `prompt` (title from
// the prompt, or null), `transcript`, `unread`, `notify` ("needs", "done" or null).
export function statusStep(record, event, inView) {
  const status = record?.status;
  const toolName = textOf(event?.tool_name);
  switch (event?.hook_event_name) {
    case 'SessionStart':
      return ['starting', 'exited', 'suspended'].includes(status) ? step({ status: 'idle', text: '' }) : step({});
    case 'UserPromptSubmit': {
      const line = firstLine(textOf(event.prompt));
      return step({ status: 'working', prompt: line, text: `you: ${line}`, transcript: true });
    }
    case 'PreToolUse':
    case 'PostToolUse':
      return step({ status: 'working', text: toolName ? `running ${toolName}` : null });
    case 'PermissionRequest':
      if (status === 'needs') return step({});
      return asking(inView, permissionRequestText(toolName));
    case 'Notification': {
      if (isIdleNotice(event)) return status === 'working' ? step({ status: 'done' }) : step({});
      const message = firstLine(textOf(event.message));
      if (status === 'needs') return step({ text: message || null });
      return asking(inView, message || 'needs your input');
    }
    case 'Stop':
      if (inView) return step({ status: 'idle', text: 'finished' });
      return step({ status: 'done', text: 'finished', unread: true, notify: 'done' });
    case 'SessionEnd':
      return step({ status: 'exited', text: 'session ended' });
    default:
      return step({});
  }
}

// A question that leaves the console's screen, the input line back: Claude Code sends no hook when
// it is refused with Esc, so the screen settles the waiting. `from` and `to` are what the screen
// showed before and shows now ("question", "input" or "working").
export function screenStep(record, from, to) {
  if (record?.status !== 'needs' || from !== 'question') return step({});
  if (to === 'input') return step({ status: 'idle', text: '' });
  if (to === 'working') return step({ status: 'working', text: '' });
  return step({});
}
