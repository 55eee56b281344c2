// What the Git pane and the commit view decide about files, counts, readiness and texts. DOM-free.
import { countText } from '../core/formats.js';

const LETTER_WORDS = Object.freeze({
  A: 'added',
  M: 'modified',
  D: 'deleted',
  R: 'renamed',
  C: 'copied',
  T: 'type changed',
  '!': 'in conflict',
});

export const MAX_FILE_ROWS = 60;

export function isUntracked(file) {
  return file?.unstaged === '?';
}

// 'all' when staged with nothing left unstaged, 'part' when both, else 'none'.
export function stagingState(file) {
  if (file.conflict || !file.staged) return 'none';
  return file.unstaged ? 'part' : 'all';
}

// The letter a file row shows; the Git pane shows "?" for an untracked file.
export function fileLetter(file, { pane = false } = {}) {
  if (file.conflict) return '!';
  if (isUntracked(file)) return pane ? '?' : 'A';
  return file.staged || file.unstaged || 'M';
}

export function letterWord(file) {
  if (isUntracked(file)) return 'not in git yet';
  return LETTER_WORDS[fileLetter(file)] ?? 'changed';
}

// "modified: src/a.js (from src/old.js)"
export function fileTitle(file) {
  const from = file.old_path ? ` (from ${file.old_path})` : '';
  return `${letterWord(file)}: ${file.path}${from}`;
}


// The Git pane's three groups, in their order.
export function fileGroups(files) {
  const list = Array.isArray(files) ? files : [];
  return [
    { key: 'conflicts', title: 'Conflicts', files: list.filter((file) => file.conflict) },
    { key: 'changes', title: 'Changes', files: list.filter((file) => !file.conflict && !isUntracked(file)) },
    { key: 'untracked', title: 'Unversioned files', files: list.filter((file) => !file.conflict && isUntracked(file)) },
  ];
}

// A group tick box: checked when every file is fully staged, mixed when some of them are staged.
export function groupTick(files) {
  const states = files.map(stagingState);
  const all = states.length > 0 && states.every((state) => state === 'all');
  return { checked: all, mixed: !all && states.some((state) => state !== 'none') };
}

// At most `limit` file rows over the groups in their order; `hidden` is how many are left out.
export function limitRows(groups, showAll, limit = MAX_FILE_ROWS) {
  let left = showAll ? Infinity : limit;
  let hidden = 0;
  const shown = groups.map((group) => {
    const files = group.files.slice(0, Math.max(0, left));
    left -= files.length;
    hidden += group.files.length - files.length;
    return { ...group, shown: files };
  });
  return { groups: shown, hidden };
}

// First match wins; `text` is what the commit box shows under the message.
export function commitReadiness(status, message) {
  if (!status) return { ready: false, text: '' };
  const files = status.files ?? [];
  if (files.some((file) => file.conflict)) return { ready: false, text: 'Resolve the conflicts first.' };
  if (!files.some((file) => file.staged) && !status.operation) {
    return { ready: false, text: 'Tick the files or hunks to commit.' };
  }
  if (!String(message ?? '').trim()) return { ready: false, text: 'Write a commit message.' };
  return { ready: true, text: '' };
}

// The key of a repository's commit-message draft: "/" separators, trailing ones dropped, case kept.
export function draftKey(path) {
  const text = String(path ?? '').replace(/\\/g, '/');
  if (text && /^\/+$/.test(text)) return '/';
  return text.replace(/\/+$/, '');
}

// "2 of 5 files staged (1 in part)", counting files not in conflict.
export function stagingSummary(files) {
  const list = (files ?? []).filter((file) => !file.conflict);
  if (list.length === 0) return 'Nothing to commit';
  const states = list.map(stagingState);
  const staged = states.filter((state) => state !== 'none').length;
  const part = states.filter((state) => state === 'part').length;
  return `${staged} of ${countText(list.length, 'file')} staged${part ? ` (${part} in part)` : ''}`;
}

// "main (2 to push, 1 to pull)", "detached HEAD"
export function branchText(status) {
  const name = status.detached ? 'detached HEAD' : status.branch;
  const moves = [];
  if (status.ahead) moves.push(`${status.ahead} to push`);
  if (status.behind) moves.push(`${status.behind} to pull`);
  return moves.length ? `${name} (${moves.join(', ')})` : name;
}

export function operationNote(status, panel = true) {
  if (!status?.operation) return null;
  const conflicts = (status.files ?? []).some((file) => file.conflict);
  const rest = conflicts
    ? panel
      ? 'Resolve the conflicts in the commit window, then commit to finish it.'
      : 'Resolve the conflicts, then commit to finish it.'
    : 'Everything is resolved - commit to finish it.';
  return { ok: !conflicts, text: `A ${status.operation} is in progress. ${rest}` };
}

// The repository rows the pane lists: filtered by name, path, branch and last subject, by last change.
export function visibleRepos(repos, filter, newestFirst) {
  const words = String(filter ?? '').trim().toLowerCase();
  const listed = (repos ?? []).filter(
    (repo) =>
      !words ||
      `${repo.name ?? ''} ${repo.path ?? ''} ${repo.branch ?? ''} ${repo.last_commit?.subject ?? ''}`
        .toLowerCase()
        .includes(words),
  );
  const sign = newestFirst ? -1 : 1;
  return listed.sort((a, b) => sign * ((a.last_change_ms ?? 0) - (b.last_change_ms ?? 0)));
}

// The last line with more than blanks, or "<action> done".
export function resultLine(output, action) {
  const lines = String(output ?? '')
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean);
  return lines.length ? lines[lines.length - 1] : `${action} done`;
}

export function pushQuestion(repo) {
  const what = repo.ahead ? countText(repo.ahead, 'commit') : 'the commits';
  const to = repo.upstream ?? 'origin (new upstream)';
  return `Push ${what} on ${repo.branch} in ${repo.name} to ${to}?`;
}

// The commit-message dialog's info line.
export function rewordInfo({ name, short, pushed, later }) {
  if (pushed) {
    return `${name} · ${short} · already pushed. Changing it would rewrite history others may have pulled and needs a force-push, so Tallowbrook only shows it.`;
  }
  let tail = ' Newer commits on the branch get new ids; their files do not change.';
  if (later === 1) tail = ' The 1 newer commit get new ids; their files do not change.';
  else if (later > 1) tail = ` The ${later} newer commits get new ids; their files do not change.`;
  else if (later === 0) tail = '';
  return `${name} · ${short} · not pushed yet, safe to change.${tail}`;
}

export function rewordBusyText(later) {
  if (later > 0) return `Saving - re-creating ${later + 1} commits...`;
  if (later < 0) return 'Saving - the newer commits on the branch are being re-created...';
  return 'Saving...';
}

// The message the dialog opens with: subject, a blank line and the body.
export function commitMessage(entry) {
  return entry.body ? `${entry.subject}\n\n${entry.body}` : entry.subject;
}

// The commit view's lists: one per session owning files, newest first, then the rest.
export function ownerGroups(files, owners, nameOf = () => '') {
  const byPath = new Map((Array.isArray(owners) ? owners : []).map((owner) => [owner.path, owner]));
  const sessions = new Map();
  const rest = [];
  for (const file of files.filter((f) => !f.conflict)) {
    const owner = byPath.get(file.path);
    if (!owner?.session) {
      rest.push(file);
      continue;
    }
    let group = sessions.get(owner.session);
    if (!group) sessions.set(owner.session, (group = { session: owner.session, time: 0, files: [] }));
    group.files.push(file);
    group.time = Math.max(group.time, Number(owner.ms) || 0);
  }
  const groups = [...sessions.values()]
    .sort((a, b) => b.time - a.time)
    .map((group) => ({ ...group, title: nameOf(group.session) || `Session ${String(group.session).slice(0, 8)}` }));
  if (rest.length) groups.push({ session: null, time: 0, files: rest, title: groups.length ? 'Other changes' : 'Changes' });
  return groups;
}
