// Background shells of a session: their names, states and the texts the side panel, the session
// bar and the shell dock show. Pure: the session context and the time come from the caller.

export const STOP_CONFIRM_TEXT = ' ends now, with whatever it started. Claude is told it ended.';
export const STOP_ALL_TITLE = 'Stop every background shell?';

const LATE_STOP_MS = 2000;

export function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

function firstNonEmptyLine(text) {
  return (
    String(text ?? '')
      .split('\n')
      .map((line) => line.trim())
      .find((line) => line !== '') ?? ''
  );
}

export function shellName(shell) {
  return String(shell?.description ?? '').trim() || firstNonEmptyLine(shell?.command) || String(shell?.id ?? '');
}

// The first line of the command, " …" added when more lines follow.
export function commandHead(command) {
  const lines = String(command ?? '').split('\n');
  const rest = lines.slice(1).some((line) => line.trim() !== '');
  return lines[0] + (rest ? ' …' : '');
}

// What the page knows of the session beside the digest. memo: the session's page memory.
export function shellContext(record, memo) {
  const running = Boolean(record?.running || record?.external);
  return {
    running,
    hosted: Boolean(record?.running && !record?.external),
    lastStop: memo?.lastStop ?? null,
    stopped: memo?.shellsStopped ?? new Set(),
    gone: memo?.shellsGone ?? new Set(),
  };
}

function exitCode(note) {
  const match = /exit code (-?\d+)/.exec(String(note ?? ''));
  return match ? Number(match[1]) : null;
}

function state(live, label, cls) {
  return { live, label, cls };
}

function stopMissedIt(shell, lastStop) {
  if (!lastStop) return false;
  const started = Number(shell.started_ms) || 0;
  const ids = Array.isArray(lastStop.taskIds) ? lastStop.taskIds.map(String) : [];
  return lastStop.at - started > LATE_STOP_MS && !ids.includes(String(shell.id));
}

// { live, label, cls } of one shell in its session context; cls is run, ok, bad or off.
export function shellState(shell, context) {
  const id = shell?.id;
  const status = shell?.status;
  const note = String(shell?.note ?? '');
  if (status === 'running') {
    if (!context.running) return state(false, 'ended with its session', 'off');
    if (context.stopped.has(id)) return state(false, 'stopped by you', 'off');
    if (context.gone.has(id) || stopMissedIt(shell, context.lastStop)) return state(false, 'ended', 'off');
    return state(true, 'running', 'run');
  }
  if (context.stopped.has(id)) return state(false, 'stopped by you', 'off');
  const code = exitCode(note);
  if (status === 'completed') return state(false, note || 'finished', code !== null && code !== 0 ? 'bad' : 'ok');
  if (status === 'failed') return state(false, code !== null ? `failed, exit code ${code}` : 'failed', 'bad');
  return state(false, note || 'stopped', 'off');
}

export function liveShells(shells, context) {
  return (Array.isArray(shells) ? shells : []).filter((shell) => shellState(shell, context).live);
}

export function runningLine(count) {
  return `${plural(count, 'shell')} running`;
}

// What the answer of `shell_stop` means for the session: who ended, who had gone, the note to show.
export function stopOutcome(rows) {
  const stopped = [];
  const gone = [];
  const failures = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    if (row?.ok) stopped.push(row.task);
    else if (String(row?.message ?? '').includes('not running any more')) gone.push(row.task);
    else failures.push(String(row?.message ?? ''));
  }
  let note = null;
  if (failures.length === 1) note = `Could not stop the command: ${failures[0]}`;
  else if (failures.length > 1) note = `Could not stop ${failures.length} commands: ${failures[0]}`;
  return { stopped, gone, note, failed: gone.length + failures.length };
}

export function ageText(ms) {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds} s ago`;
  if (seconds < 3600) return `${Math.round(seconds / 60)} min ago`;
  return `${Math.round(seconds / 3600)} h ago`;
}

// The info line of the dock's current shell, after its state label.
export function infoLine(shell, shellStateNow, now) {
  const parts = [`${shell.tool || 'Bash'} · ${shellStateNow.label}`];
  if (shellStateNow.live && shell.started_ms) parts.push(`started ${ageText(now - shell.started_ms)}`);
  else if (!shellStateNow.live && shell.ended_ms) parts.push(`ended ${ageText(now - shell.ended_ms)}`);
  return parts.join(' · ');
}

export function cutNote(size) {
  return `(earlier output not shown - the file is ${(size / (1024 * 1024)).toFixed(1)} MB; Open file has all of it)`;
}

export const GONE_NOTE = 'The output file is gone - Claude keeps it in a temporary folder that has been cleaned up since.';
export const EMPTY_NOTE = '(no output yet)';

// The whole output for the clipboard: each line without its trailing blanks, no white space at the end.
export function copyText(lines) {
  return lines
    .map((line) => line.replace(/[ \t]+$/, ''))
    .join('\n')
    .replace(/\s+$/, '');
}

// The dock's shell when it opens: the one asked for when the digest lists it, else the first live one.
export function pickShell(shells, context, wantedId) {
  const list = Array.isArray(shells) ? shells : [];
  const wanted = wantedId ? list.find((shell) => shell.id === wantedId) : null;
  return wanted ?? liveShells(list, context)[0] ?? null;
}

export function controlsAsBlanks(text) {
  return String(text).replace(/[\u0000-\u001f\u007f]/g, ' ');
}
