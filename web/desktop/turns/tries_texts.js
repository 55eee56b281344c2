// The words of the tries view and which sessions of a group are tries, DOM-free.
import { countText } from '../core/formats.js';
import { leftAloneText } from './turn_texts.js';

const WORKTREE_END = /[\\/]\.claude[\\/]worktrees[\\/][^\\/]+[\\/]?$/;

export const NO_WORKTREE_TEXT = 'starting - no worktree yet';

// A try's folder is a worktree below the main folder's .claude/worktrees (either separator).
export function isTryFolder(folder) {
  return WORKTREE_END.test(String(folder ?? ''));
}

// The main folder: the first try folder with its worktree ending removed; '' when none has one.
export function mainFolderOf(members) {
  const first = (Array.isArray(members) ? members : []).find((member) => isTryFolder(member?.cwd));
  return first ? String(first.cwd).replace(WORKTREE_END, '') : '';
}

export function tryMembers(members) {
  return (Array.isArray(members) ? members : []).filter((member) => isTryFolder(member?.cwd));
}

export function summaryUsable(summary) {
  return Boolean(summary) && (summary.error === null || summary.error === undefined);
}

export function trySummaryText(summary) {
  if (!summary) return '';
  if (!summaryUsable(summary)) return String(summary.error);
  const count = Array.isArray(summary.files) ? summary.files.length : 0;
  return count ? `${countText(count, 'file')}, +${summary.added ?? 0} -${summary.deleted ?? 0}` : 'no changes yet';
}

// Judging needs two tries whose summaries have no error.
export function canJudge(summaries) {
  return (Array.isArray(summaries) ? summaries : []).filter(summaryUsable).length >= 2;
}

export function takeNote(result) {
  const count = Array.isArray(result?.reverted) ? result.reverted.length : 0;
  const head = count ? `Copied ${countText(count, 'file')} into the main folder as uncommitted changes.` : 'Nothing was copied.';
  return head + leftAloneText(result);
}

// git refuses to remove a worktree that holds modified or untracked files without --force; only
// then is removing it with that work offered.
export function removalNeedsForce(error) {
  return /contains modified or untracked files/.test(String(error ?? ''));
}

export function firstLine(text) {
  return String(text ?? '').split('\n')[0].replace(/\r$/, '');
}
