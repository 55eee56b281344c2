// The Git pane's state as HTML: each repository's row, and the open ones with their actions, notes,
// sessions, changed files to tick, commit box and newest commits.
import { html } from '../../../shared/html.js';
import { keyText, timeAgo } from '../../../shared/model.js';
import { countText } from '../../core/formats.js';
import { isAtOrInside, shortName, splitPath } from '../../core/paths.js';
import { actionRowHtml } from '../actions.js';
import { commitDrafts } from '../drafts.js';
import { commitReadiness, fileGroups, fileLetter, fileTitle, groupTick, limitRows, operationNote, visibleRepos } from '../model.js';
import { fileTickBox, tickBox } from '../tick_box.js';

const GROUP_TICK_TITLES = { changes: 'Include every changed file', untracked: 'Add every new file to git and include it' };

function liveHere(env, path) {
  return env.sessions().some((record) => record.running && isAtOrInside(record.cwd, path));
}

function headHtml(repo, env) {
  const badges = [];
  if (repo.ahead) badges.push(html`<span class="git-ahead" title="${countText(repo.ahead, 'commit')} to push">↑${repo.ahead}</span>`);
  if (repo.behind) badges.push(html`<span class="git-behind" title="${countText(repo.behind, 'commit')} to pull">↓${repo.behind}</span>`);
  if (repo.changes) {
    badges.push(html`<span class="git-changes" title="${countText(repo.changes, 'changed file')} - open the repository to see and commit them">●${repo.changes}</span>`);
  }
  const rootName = shortName(env.rootOf(repo.path));
  const sub = repo.error ?? repo.last_commit?.subject ?? 'no commits yet';
  const where = rootName && rootName !== repo.name ? ` · ${rootName}` : '';
  const age = repo.last_change_ms ? timeAgo(repo.last_change_ms, Date.now()) : '';
  return html`<div class="git-repo-head row" role="button" tabindex="0" title="${repo.path}">
    ${liveHere(env, repo.path) ? html`<span class="git-live" title="a session is running here"></span>` : ''}
    <span class="row-main">
      <span class="row-title"><span class="git-name">${repo.name}</span><span class="git-branch">${repo.detached ? 'detached' : repo.branch}</span>${badges}</span>
      <span class="row-sub${repo.error ? ' err' : ''}">${sub + where}</span>
    </span>
    <span class="row-right"><span class="age">${age}</span></span>
  </div>`;
}

function fileRowHtml(file) {
  const { folder, name } = splitPath(file.path);
  const box = fileTickBox(
    file,
    'git-conflict',
    (partly) => html`data-stage="file" title="${partly ? 'Partly staged - tick to include all of it' : 'Include this file in the commit'}"`,
  );
  const letter = fileLetter(file, { pane: true });
  return html`<div class="git-file" data-file="${file.path}" title="${`${fileTitle(file)}\nClick to see the change`}">
    ${box}<span class="git-letter l-${letter === '?' ? 'U' : letter === '!' ? 'C' : letter}">${letter}</span><span class="git-fname">${name}</span><span class="git-fdir">${folder}</span>
  </div>`;
}

function changesHtml(state, repo) {
  const status = state.status.get(repo.path);
  if (!status) return repo.changes ? html`<div class="muted small">Reading the changed files…</div>` : '';
  const files = status.files ?? [];
  const parts = [];
  if (files.length === 0 && !status.operation) {
    parts.push(html`<div class="muted small">Nothing to commit - the working files match the last commit.</div>`);
  }
  const operation = operationNote(status, true);
  if (operation) parts.push(html`<div class="git-note ${operation.ok ? 'ok' : 'err'}">${operation.text}</div>`);
  const { groups, hidden } = limitRows(fileGroups(files), state.showAll.has(repo.path));
  for (const group of groups) {
    if (group.files.length === 0) continue;
    const tick =
      group.key === 'conflicts' ? '' : tickBox(groupTick(group.files), html`data-stage="${group.key}" title="${GROUP_TICK_TITLES[group.key]}"`);
    parts.push(html`<div class="git-group-head">${tick}<span>${group.title}</span><span class="count">${group.files.length}</span></div>`);
    parts.push(group.shown.map(fileRowHtml));
  }
  if (hidden > 0) parts.push(html`<button type="button" class="link" data-act="showmore">Show ${hidden} more</button>`);
  if (files.length > 0 || status.operation) parts.push(commitBoxHtml(state, repo, status));
  return html`<div class="git-files" data-path="${repo.path}">${parts}</div>`;
}

function commitBoxHtml(state, repo, status) {
  const draft = commitDrafts.get(repo.path);
  const { ready, text } = commitReadiness(status, draft);
  const busy = state.busy.has(repo.path);
  return html`<div class="git-commit-box">
    <textarea class="git-message" rows="2" spellcheck="false" placeholder="${keyText('Commit message. Ctrl+Enter commits.')}">${draft}</textarea>
    <div class="git-why muted small">${text}</div>
    <div class="git-commit-buttons">
      <button type="button" data-act="commitpush" title="Commit what is ticked, then push"${busy || !ready || !status.has_remote ? html` disabled` : ''}>Commit and push</button>
      <button type="button" class="primary" data-act="commit" title="${keyText('Commit what is ticked (Ctrl+Enter)')}"${busy || !ready ? html` disabled` : ''}>Commit</button>
    </div>
  </div>`;
}

function commitsHtml(state, repo) {
  const commits = state.commits.get(repo.path);
  if (!commits) return html`<div class="muted small">loading commits…</div>`;
  if (commits.length === 0) return html`<div class="muted small">no commits yet</div>`;
  const now = Date.now();
  return commits.map((commit) => {
      const title = `${commit.hash}\n${commit.author}${commit.body ? `\n\n${commit.body}` : ''}`;
      const meta = `${commit.author} · ${timeAgo(commit.time_ms, now)}${commit.pushed ? '' : ' · not pushed'}`;
      const edit = commit.pushed
        ? html`<button type="button" class="small" data-act="edit" data-hash="${commit.hash}" title="Already pushed - view the message (editing would need a force-push)">View</button>`
        : html`<button type="button" class="small" data-act="edit" data-hash="${commit.hash}" title="Edit this commit message">Edit</button>`;
      return html`<div class="git-commit${commit.pushed ? '' : ' unpushed'}" data-hash="${commit.hash}" title="${title}">
        <span class="git-short">${commit.short}</span><span class="git-subject">${commit.subject}</span>${edit}
        <span class="git-meta muted small">${meta}</span>
      </div>`;
  });
}

function chipsHtml(repo, env) {
  const chips = env
    .sessions()
    .filter((record) => isAtOrInside(record.cwd, repo.path))
    .map(
      (record) =>
        html`<span class="git-chip st-${record.status}" data-session="${record.id}" title="${record.cwd}"><span class="dot"></span>${record.name || record.autoTitle || 'session'}</span>`,
    );
  return chips.length ? html`<div class="git-chips">${chips}</div>` : '';
}

function detailsHtml(state, repo, env) {
  const busy = state.busy.get(repo.path);
  const note = state.notes.get(repo.path);
  return html`<div class="git-details">
    <div class="git-actions">${actionRowHtml(repo, Boolean(busy))}
      <button type="button" data-act="code" title="Every file of this repository as a tree, like PyCharm">Code</button>
      <button type="button" data-act="log" title="Open the full Git view (branches, graph, diffs)">Log</button>
      <button type="button" data-act="review" title="Claude reviews what is new since the last review: new commits and uncommitted work. Read-only.">Review</button>
      <button type="button" data-act="session">＋ Session</button>
      ${busy ? html`<span class="git-busy muted">${busy}…</span>` : ''}
    </div>
    ${note ? html`<div class="git-note ${note.ok ? 'ok' : 'err'}">${note.text}</div>` : ''}
    ${chipsHtml(repo, env)}
    ${changesHtml(state, repo)}
    <div class="git-commits">${commitsHtml(state, repo)}</div>
  </div>`;
}

// The repositories the filter lets through, the open ones with their details.
// env: { sessions(), rootOf(path) }.
export function listHtml(state, filterText, env) {
  const repos = visibleRepos(state.repos, filterText, state.newestFirst);
  const head = state.error ? html`<div class="git-note err">${state.error}</div>` : '';
  if (repos.length === 0) {
    const empty = state.scanning
      ? 'Scanning repos…'
      : filterText.trim()
        ? 'No repo matches.'
        : 'No git repos found under your workspaces.';
    return html`${head}<div class="list-empty"><div>${empty}</div></div>`;
  }
  const rows = repos.map((repo) => {
    const open = state.open.has(repo.path);
    return html`<div class="git-repo${open ? ' open' : ''}" data-path="${repo.path}">${headHtml(repo, env)}${open ? detailsHtml(state, repo, env) : ''}</div>`;
  });
  return html`${head}${rows}`;
}

// The pane's own buttons in the title line.
export function titleButtonsHtml(state) {
  return html`<button type="button" class="small" data-pa="sort" title="Toggle sort order">${state.newestFirst ? 'Newest ↓' : 'Oldest ↓'}</button><button type="button" class="small icon-btn" data-pa="rescan" title="Rescan repos">⟳</button>`;
}
