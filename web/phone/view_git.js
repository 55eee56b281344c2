// #/git: the repositories of the workspaces; #/git/{repo}: one of them; #/git/{repo}/{n}: a file's diff.
import { shortName, timeAgo } from '../shared/model.js';
import { h, place } from './dom.js';
import { actionName, branchLine, fileGroups, fileLetter, filterRepoList, numberedFiles, pushQuestion, stagedState } from './git_model.js';
import { routeHash } from './routes.js';
import { diffNodes, letterNode } from './view_changes.js';

export function reposView(route, app) {
  let searching = false;
  let query = '';
  const list = h('div', { class: 'list' });
  const field = h('input', {
    class: 'search',
    type: 'search',
    placeholder: 'Find a repository',
    'aria-label': 'Find a repository',
    oninput: () => {
      query = field.value;
      drawList();
    },
  });
  let last = null;

  function drawList() {
    const read = app.read('repos', {}, 'the repositories');
    if (read.node && !read.data) return list.replaceChildren(read.node);
    const repos = filterRepoList(read.data, query);
    const now = Date.now();
    if (repos.length === 0) {
      return list.replaceChildren(h('p', { class: 'empty', text: query.trim() ? 'No repository matches.' : 'No repository was found in your workspaces.' }));
    }
    list.replaceChildren(
      ...(read.node ? [read.node] : []),
      ...repos.map((repo) =>
        h('a', { class: 'row', href: routeHash('git', repo.path) },
          h('span', { class: 'row-main' },
            h('span', { class: 'row-name', text: repo.name }),
            h('span', { class: repo.error ? 'row-line error' : 'row-line', text: repo.error || branchLine(repo) })),
          h('span', { class: 'row-side', text: repo.last_change_ms ? timeAgo(repo.last_change_ms, now) : '' })),
      ),
    );
  }

  return {
    draw() {
      app.topBar({
        title: 'Git',
        sub: 'The repositories of your workspaces, the last changed first',
        actions: [h('button', {
          type: 'button', class: 'icon-btn', 'aria-label': 'Find a repository', title: 'Find a repository', text: '⌕',
          onclick: () => {
            searching = !searching;
            if (!searching) field.value = query = '';
            app.render();
            if (searching) setTimeout(() => field.focus(), 0);
          },
        })],
      });
      const read = app.cache.read('repos', {});
      const sig = JSON.stringify([read, app.isOn()]);
      if (sig !== last) {
        last = sig;
        drawList();
      }
      place(app.frame.body, searching ? field : null, list);
      place(app.frame.bottom, app.tabBar());
    },
  };
}

const messages = new Map(); // commit messages per repository, while the page lives

export function repoView(route, app) {
  const repoPath = route.repo;
  let busy = '';
  let said = null;
  let signature = '';
  const message = h('textarea', {
    class: 'message',
    rows: 2,
    placeholder: 'Commit message',
    'aria-label': 'Commit message',
    value: messages.get(repoPath) ?? '',
    oninput: () => messages.set(repoPath, message.value),
  });

  async function run(name, cmd, args, question) {
    if (busy) return;
    if (question && !confirm(question)) return;
    busy = name;
    said = null;
    app.render();
    try {
      const answer = await app.call(cmd, { repo: repoPath, ...args });
      said = { text: typeof answer?.said === 'string' ? answer.said : '' };
      if (cmd === 'commit') {
        messages.delete(repoPath);
        message.value = '';
      }
    } catch (error) {
      said = { error: error.message };
    }
    busy = '';
    app.cache.markStale('repo', 'repos', 'diff');
    signature = '';
    app.render();
  }

  return {
    draw() {
      const read = app.read('repo', { repo: repoPath }, 'the repository');
      const status = read.data?.status;
      app.topBar({ back: '#/git', backLabel: 'Back to the repositories', title: shortName(repoPath), sub: status ? branchLine(status) : '' });
      place(app.frame.bottom, app.tabBar());
      const sig = JSON.stringify([read.data, read.node?.textContent, busy, said, app.level(), app.isOn()]);
      if (sig === signature) return;
      signature = sig;
      if (!status) return place(app.frame.body, read.node);
      const full = app.level() === 'full';
      const nodes = [];
      if (read.node) nodes.push(read.node);
      if (full && status.has_remote) {
        const pushing = status.ahead ?? 0;
        nodes.push(h('div', { class: 'buttons' },
          h('button', { type: 'button', class: 'btn small', disabled: Boolean(busy), text: 'Fetch', onclick: () => run('Fetch…', 'git', { action: 'fetch' }) }),
          h('button', { type: 'button', class: 'btn small', disabled: Boolean(busy) || !status.upstream, text: status.behind ? `Pull ${status.behind}` : 'Pull', onclick: () => run('Pull…', 'git', { action: 'pull' }) }),
          pushing > 0
            ? h('button', { type: 'button', class: 'btn small', disabled: Boolean(busy), text: `Push ${pushing}`, onclick: () => run('Push…', 'git', { action: 'push' }, pushQuestion(pushing, status.upstream)) })
            : null));
      }
      if (busy) nodes.push(h('p', { class: 'note status-line', text: busy }));
      else if (said) nodes.push(h('p', { class: said.error ? 'error status-line' : 'note status-line', text: said.error ?? said.text }));
      if (status.operation) nodes.push(h('p', { class: 'banner calm', text: `A ${status.operation} is under way in this repository. Finish it on the computer.` }));
      const groups = fileGroups(status.files);
      const numbered = numberedFiles(status.files);
      const conflicts = groups[0].files.length > 0;
      if (numbered.length === 0) nodes.push(h('p', { class: 'empty', text: 'Nothing is changed here.' }));
      for (const group of groups) {
        if (group.files.length === 0) continue;
        nodes.push(h('h2', { class: 'group', text: `${group.title} (${group.files.length})` }));
        for (const file of group.files) {
          const n = numbered.indexOf(file);
          const state = stagedState(file);
          let tick = null;
          if (!file.conflict) {
            tick = h('label', { class: 'tick' }, h('input', {
              type: 'checkbox',
              checked: state === 'all',
              indeterminate: state === 'part',
              disabled: !full || Boolean(busy),
              'aria-label': full ? `Include ${file.path} in the commit` : state === 'none' ? 'Not included' : 'Included in the next commit',
              title: full ? `Include ${file.path} in the commit` : state === 'none' ? 'Not included' : 'Included in the next commit',
              onclick: (event) => {
                event.preventDefault();
                run('Stage…', 'stage', { paths: [file.path], staged: state !== 'all' });
              },
            }));
          }
          nodes.push(h('div', { class: 'file' }, tick, letterNode(fileLetter(file)), h('a', { href: routeHash('git', repoPath, n), text: file.path })));
        }
      }
      if (full && numbered.length > 0 && !conflicts) {
        const anyStaged = numbered.some((f) => stagedState(f) !== 'none');
        const commit = (push) => {
          if (!message.value.trim()) {
            said = { error: 'Write a commit message first.' };
            signature = '';
            app.render();
            return;
          }
          run(push ? 'Commit and push…' : 'Commit…', 'commit', { message: message.value, push }, push ? `Commit and push to ${status.upstream || 'the remote'}?` : null);
        };
        nodes.push(message);
        if (!anyStaged) nodes.push(h('p', { class: 'note', text: 'Tick the files to include.' }));
        nodes.push(h('div', { class: 'buttons' },
          h('button', { type: 'button', class: 'btn primary', disabled: Boolean(busy) || !anyStaged, text: 'Commit', onclick: () => commit(false) }),
          h('button', { type: 'button', class: 'btn', disabled: Boolean(busy) || !anyStaged || !status.has_remote, text: 'Commit and push', onclick: () => commit(true) })));
      }
      if (conflicts) nodes.push(h('p', { class: 'note', text: 'Conflicts are resolved on the computer. A Claude session there can do it for you.' }));
      const log = read.data.log ?? [];
      if (log.length) {
        nodes.push(h('h2', { class: 'group', text: 'Recent commits' }));
        for (const commit of log) {
          nodes.push(h('div', { class: 'commit' },
            commit.pushed ? null : h('span', { class: 'unpushed', title: 'Not pushed yet', text: '↑ ' }),
            h('code', { text: commit.short ?? '' }), ' ', h('span', { text: commit.subject ?? '' })));
        }
      }
      if (!full) nodes.push(h('p', { class: 'note', text: 'This phone may read. Committing and pushing take the Full level, chosen on the computer in the Phone panel.' }));
      place(app.frame.body, nodes);
    },
  };
}

export function repoDiffView(route, app) {
  let signature = '';
  return {
    draw() {
      const read = app.read('repo', { repo: route.repo }, 'the repository');
      const files = numberedFiles(read.data?.status?.files);
      const file = files[route.file];
      app.topBar({ back: routeHash('git', route.repo), backLabel: 'Back to the repository', title: file?.path ?? shortName(route.repo), sub: file ? `${route.file + 1} of ${files.length}` : '' });
      let nodes;
      if (!read.data) nodes = [read.node];
      else if (!file) nodes = [h('p', { class: 'empty', text: 'This file is not changed any more.' })];
      else {
        const diff = app.read('diff', { repo: route.repo, file: file.path, staged: stagedState(file) === 'all' }, 'the change');
        nodes = diff.node ? [diff.node] : diffNodes(diff.data);
      }
      const sig = nodes.map((n) => n.outerHTML).join('');
      if (sig !== signature) {
        signature = sig;
        place(app.frame.body, nodes);
      }
      const step = (k, text) =>
        k >= 0 && k < files.length ? h('a', { class: 'btn', href: routeHash('git', route.repo, k), text }) : h('span', { class: 'btn', 'aria-disabled': 'true', text });
      place(app.frame.bottom, h('nav', { class: 'pager' }, step(route.file - 1, 'Previous'), step(route.file + 1, 'Next file')));
    },
  };
}
