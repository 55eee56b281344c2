// Repository lists, state lines and the changed files' groups. No DOM here.

export function statusLetter(code, conflict = false) {
  if (conflict) return '!';
  const letter = String(code ?? '').trim().charAt(0).toUpperCase() || 'M';
  return letter;
}

export function isNewLetter(letter) {
  return letter === '?' || letter === 'A';
}

export function fileLetter(file) {
  return statusLetter(String(file.staged ?? '').trim() || file.unstaged, file.conflict);
}

export function stateLine(repo) {
  let line;
  if (!repo.has_remote) line = 'no remote';
  else if (!repo.upstream) line = 'not published';
  else {
    const ahead = repo.ahead ?? 0;
    const behind = repo.behind ?? 0;
    if (ahead && behind) line = `${ahead} to push, ${behind} behind`;
    else if (ahead) line = `${ahead} to push`;
    else if (behind) line = `${behind} behind`;
    else line = 'up to date';
  }
  const changes = repo.changes ?? (Array.isArray(repo.files) ? repo.files.length : 0);
  return `${line} · ${changes ? `${changes} changed` : 'clean'}`;
}

export function branchLine(repo) {
  return `${repo.detached ? 'detached' : repo.branch ?? ''} · ${stateLine(repo)}`;
}

export function filterRepoList(repos, query) {
  const words = String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
  return (repos ?? [])
    .filter((repo) => {
      const text = `${repo.name ?? ''} ${repo.branch ?? ''} ${repo.path ?? ''}`.toLowerCase();
      return words.every((word) => text.includes(word));
    })
    .sort((a, b) => (b.last_change_ms ?? 0) - (a.last_change_ms ?? 0) || String(a.name).localeCompare(String(b.name)));
}

const isUnversioned = (file) => !String(file.staged ?? '').trim() && String(file.unstaged ?? '').trim() === '?';

// Conflicts, changes and unversioned files, in the order the file numbers count through them.
export function fileGroups(files) {
  const list = files ?? [];
  const conflicts = list.filter((f) => f.conflict);
  const unversioned = list.filter((f) => !f.conflict && isUnversioned(f));
  const changes = list.filter((f) => !f.conflict && !isUnversioned(f));
  return [
    { title: 'Conflicts', files: conflicts },
    { title: 'Changes', files: changes },
    { title: 'Unversioned files', files: unversioned },
  ];
}

export function numberedFiles(files) {
  return fileGroups(files).flatMap((group) => group.files);
}

// Wholly staged: a staged code and nothing left unstaged; partly: both.
export function stagedState(file) {
  const staged = Boolean(String(file.staged ?? '').trim()) && String(file.staged).trim() !== '?';
  const unstaged = Boolean(String(file.unstaged ?? '').trim());
  if (staged && !unstaged) return 'all';
  if (staged) return 'part';
  return 'none';
}

export function pushQuestion(count, upstream) {
  return `Push ${count} commit${count === 1 ? '' : 's'} to ${upstream || 'the remote'}?`;
}

export function actionName(action) {
  return `${action.charAt(0).toUpperCase()}${action.slice(1)}…`;
}
