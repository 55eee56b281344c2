// The repository action row (Fetch, Pull, Push, Commit window) as one component: wherever it is
// drawn, `wireActionRow` answers its buttons, so a host says only which repository a row belongs to
// and what to show around a run, never which button does what.
import { html } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { pushQuestion, resultLine } from './model.js';

const COMMIT_WINDOW_TITLE =
  'The commit window: every change as a diff, stage by file or by hunk, shelve, resolve conflicts';

function button(act, text, { title = '', disabled = false } = {}) {
  return html`<button type="button" data-repo-act="${act}"${title ? html` title="${title}"` : ''}${disabled ? html` disabled` : ''}>${text}</button>`;
}

// `repo`: a `RepoStatus` row; `busy`: whether an action of this repository runs.
export function actionRowHtml(repo, busy) {
  const noRemote = !repo.has_remote;
  return [
    button('fetch', 'Fetch', { disabled: busy || noRemote }),
    button('pull', repo.behind ? `Pull ↓${repo.behind}` : 'Pull', {
      title: 'Fast-forward only - never merges',
      disabled: busy || !repo.upstream,
    }),
    button('push', repo.ahead ? `Push ↑${repo.ahead}` : 'Push', { disabled: busy || noRemote }),
    button('commitwin', `Commit window${repo.changes ? ` ●${repo.changes}` : ''}`, { title: COMMIT_WINDOW_TITLE, disabled: busy }),
  ];
}

// ctx: { invoke, confirmDialog, addActivity(kind, text, cwd) }. Answers the note to show,
// or null when the push question was declined.
async function runRepoAction(ctx, repo, action) {
  if (action === 'push' && !(await ctx.confirmDialog('Push?', pushQuestion(repo), 'Push'))) return null;
  try {
    const output = await ctx.invoke('git_action', { path: repo.path, action });
    const line = resultLine(output, action);
    ctx.addActivity('git', `${action} ${repo.name}: ${line}`, repo.path);
    return { ok: true, text: line };
  } catch (error) {
    ctx.addActivity('git-error', `${action} ${repo.name} failed`, repo.path);
    return { ok: false, text: errorText(error) };
  }
}

// Answers the row's buttons drawn anywhere inside `container`, which outlives its redraws.
// ctx: { invoke, confirmDialog, addActivity(kind, text, cwd), openCommitView(path) }.
// host: { repoOf(button) the `RepoStatus` of the row the button is in, or null; busy(path);
//         started(repo, action) -> finished(note), called with the note to show, or null when the push
//         question was declined }.
export function wireActionRow(container, ctx, host) {
  async function run(repo, action) {
    if (host.busy(repo.path)) return;
    const finished = host.started(repo, action);
    let note = null;
    try {
      note = await runRepoAction(ctx, repo, action);
    } finally {
      finished(note);
    }
  }

  const acts = {
    fetch: (repo) => run(repo, 'fetch'),
    pull: (repo) => run(repo, 'pull'),
    push: (repo) => run(repo, 'push'),
    commitwin: (repo) => ctx.openCommitView(repo.path),
  };

  container.addEventListener('click', (event) => {
    const found = event.target instanceof Element ? event.target.closest('[data-repo-act]') : null;
    if (!found || found.disabled || !container.contains(found)) return;
    const repo = host.repoOf(found);
    if (repo) acts[found.dataset.repoAct]?.(repo);
  });
}
