// The session header's texts and rules, without the DOM: what the bar says about a session, when
// Remote Control counts as on, and why a header action cannot act.
import { permModeLabel, statusLabel } from '../core/status.js';
import { agentPart, contextMeter, moneyText } from '../core/formats.js';

const SEPARATOR = '  ·  ';

// A Remote Control state recorded this long before the session started here belongs to an earlier run.
export const REMOTE_FRESH_SLACK_MS = 5000;

export const REMOTE_NOT_ON = 'Remote Control is not on in this session.';
export const REMOTE_IN_TERMINAL = 'This session runs in a plain terminal - type /remote-control there and choose Disconnect.';
export const REMOTE_BUSY = 'Claude is busy in this session - turn Remote Control off when it is waiting for a prompt.';
export const REMOTE_PANEL_OPEN = "Claude's Remote Control panel is open in the console - choose Disconnect there.";
export const REWIND_NOT_HERE = 'This session does not run here - start or resume it first.';
export const REWIND_BUSY = 'Claude is busy in this session - rewind when it is waiting for a prompt.';

export function subLine(record) {
  let text = record.worktree ? `worktree ${record.worktree}${SEPARATOR}` : '';
  text += record.cwd ?? '';
  if (record.external) text += `${SEPARATOR}running in a plain terminal`;
  return text;
}

// The status label and the permission mode: {text, title, className}.
export function stateView(record) {
  const mode = permModeLabel(record.permMode);
  return {
    text: `${statusLabel(record.status)}${mode ? `, ${mode.text}` : ''}`,
    title: mode?.title ?? '',
    className: `state st-${record.status}`,
  };
}

// The Resume button's text, or '' when the session needs none.
export function resumeText(record) {
  if (record.running) return '';
  if (!record.external && record.status !== 'exited' && record.status !== 'suspended') return '';
  if (record.external) return 'Adopt here';
  return record.hasTranscript ? 'Resume' : 'Start';
}

export function closeText(record) {
  return record.running ? 'Close' : 'Remove';
}

// What a `session_remote` answer means for the session: {on: true, url} or null.
export function remoteView(answer, record) {
  if (!answer || answer.active !== true || !record) return null;
  if (!(record.running || record.external) || record.status === 'exited') return null;
  const atMs = Number(answer.at_ms) || 0;
  const fresh = record.external || !record.spawnedAt || atMs >= record.spawnedAt - REMOTE_FRESH_SLACK_MS;
  if (!fresh) return null;
  // Only a web address is ever opened from a transcript's line.
  const url = typeof answer.url === 'string' && /^https?:\/\//i.test(answer.url) ? answer.url : null;
  return { on: true, url };
}

const IDLE = new Set(['idle', 'done']);

// Why Remote Control cannot be turned off from here, or null when it can. `fromAction`: the note for
// a session without Remote Control is only for the action (the button is not shown then: '').
export function turnOffRefusal(record, on, fromAction) {
  if (!on) return fromAction ? REMOTE_NOT_ON : '';
  if (!record.running) return REMOTE_IN_TERMINAL;
  if (!IDLE.has(record.status)) return REMOTE_BUSY;
  return null;
}

// Why Claude's /rewind cannot be typed into the session's console, or null when it can.
export function rewindRefusal(record) {
  if (!record.running) return REWIND_NOT_HERE;
  if (!IDLE.has(record.status)) return REWIND_BUSY;
  return null;
}

// The context and cost of a usage row, or null when the row has no context tokens.
export function usageView(row) {
  if (!row || !(Number(row.ctx_tokens) > 0)) return null;
  const meter = contextMeter(row);
  const agents = Number(row.agents) || 0;
  let costTitle = `Cost of this session so far, at API prices${row.estimated ? ' (from the transcripts, at list price)' : ''}.`;
  if (agents > 0) {
    costTitle += ` Includes ${agentPart(row)}.`;
  }
  return {
    meter,
    contextText: `${meter.percent}% context`,
    contextTitle: "How full Claude's context window is",
    cost: moneyText(row.cost),
    costTitle,
  };
}

// The More menu's pin item.
export function pinText(record) {
  return record.pinned ? 'Unpin' : 'Pin to the top';
}
