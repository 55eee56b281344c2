// The repository action row (Fetch, Pull, Push, Commit window), shared with the git view's header,
// and the runner of its fetch, pull and push.
import { html } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { pushQuestion, resultLine } from './model.js';

const COMMIT_WINDOW_TITLE =
  'The commit window: every change as a diff, stage by file or by hunk, shelve, resolve conflicts';

function button(act, text, { title = '', disabled = false } = {}) {
  return html`<button type="button" data-act="${act}"${title ? html` title="${title}"` : ''}${disabled ? ' disabled' : ''}>${text}</button>`;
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
export async function runRepoAction(ctx, repo, action) {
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
