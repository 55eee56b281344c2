// The words and sentences of the turn view and the session bar's changes button, DOM-free.
import { pathKey, shortName } from '../core/paths.js';
import { countText } from '../core/formats.js';

const STATUS_WORDS = { A: 'added', M: 'modified', D: 'deleted' };

export const MISSING_TURN_NOTE = 'That turn is no longer in the record (the last 100 are kept).';
export const RUNNING_TEXT = 'This turn is still running - its changes appear when it ends.';
export const NO_FILES_TEXT = 'This turn changed no files.';

export function turnEnded(turn) {
  return turn?.after !== null && turn?.after !== undefined;
}

function fileCount(turn) {
  return Array.isArray(turn?.files) ? turn.files.length : 0;
}

export function turnStateText(turn) {
  if (!turnEnded(turn)) return 'running';
  const count = fileCount(turn);
  return count ? `${countText(count, 'file')} changed` : 'no file changes';
}

export function statusWord(letter) {
  return STATUS_WORDS[letter] ?? String(letter ?? '');
}

export function turnTitle(turn) {
  const label = String(turn?.label ?? '');
  return label === '' ? '(empty prompt)' : label;
}

// The changes button of the session bar: empty (hidden) without turns; the newest ended prompt's
// count when it changed files, else "Changes".
export function sessionBarText(turns) {
  const list = Array.isArray(turns) ? turns : [];
  if (list.length === 0) return '';
  const last = list.find((turn) => turn?.kind === 'turn' && turnEnded(turn));
  const count = fileCount(last);
  return last && count ? `${countText(count, 'file')} changed` : 'Changes';
}

// The turn selected when none is: the newest that ended with files, else the newest.
export function defaultTurnId(turns) {
  const list = Array.isArray(turns) ? turns : [];
  return (list.find((turn) => turnEnded(turn) && fileCount(turn) > 0) ?? list[0])?.id ?? null;
}

export function spansRepos(turns) {
  return new Set((Array.isArray(turns) ? turns : []).map((turn) => pathKey(turn?.repo))).size > 1;
}

// "Tue 09:05 - 1 file changed", with " - <repository folder>" when the turns span several
// repositories. `locale` and `timeZone` only for tests.
export function turnSubLine(turn, manyRepos, { locale, timeZone } = {}) {
  const parts = new Intl.DateTimeFormat(locale, { weekday: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23', timeZone })
    .formatToParts(new Date(Number(turn?.started_ms ?? 0)));
  const part = (type) => parts.find((p) => p.type === type)?.value ?? '';
  let line = `${part('weekday')} ${part('hour')}:${part('minute')} - ${turnStateText(turn)}`;
  if (manyRepos) line += ` - ${shortName(turn?.repo)}`;
  return line;
}

// " Left alone: <path> (<reason>); <path> (<reason>)." or '' when nothing was skipped.
export function leftAloneText(result) {
  const skipped = Array.isArray(result?.skipped) ? result.skipped : [];
  if (skipped.length === 0) return '';
  return ` Left alone: ${skipped.map(([path, reason]) => `${path} (${reason})`).join('; ')}.`;
}

// The turn view's note after a revert or a restore.
export function restoreNote(result) {
  const count = Array.isArray(result?.reverted) ? result.reverted.length : 0;
  return (count ? `Restored ${countText(count, 'file')}.` : 'Nothing to restore.') + leftAloneText(result);
}
