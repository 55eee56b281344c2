// A session's changes by prompt, the diff of one changed file, and the diff rows both diff pages show.
import { clockTime } from '../shared/model.js';
import { h, place } from './dom.js';
import { isNewLetter, statusLetter } from './git_model.js';
import { routeHash } from './routes.js';

export function letterNode(letter) {
  const cls = letter === '!' ? ' conflict' : isNewLetter(letter) ? ' new' : '';
  return h('span', { class: `letter${cls}`, text: letter });
}

// A diff as one column: a gap, an unchanged line with its new number, a changed line as - and +.
export function diffNodes(diff) {
  if (diff.note) return [h('p', { class: 'note', text: diff.note })];
  if (diff.binary) return [h('p', { class: 'note', text: 'A binary file: there are no lines to show.' })];
  const rows = diff.rows ?? [];
  if (rows.length === 0) return [h('p', { class: 'note', text: 'No changed lines.' })];
  const nodes = [];
  const line = (cls, sign, side) =>
    h('div', { class: `diff-row ${cls}` }, h('span', { class: 'no', text: `${sign}${side.no ?? ''}` }), side.text ?? '');
  for (const row of rows) {
    if (row.kind === 'gap') nodes.push(h('div', { class: 'diff-row diff-gap', text: '⋯' }));
    else if (row.kind === 'same') nodes.push(line('', ' ', row.right ?? row.left ?? {}));
    else {
      if (row.left) nodes.push(line('diff-del', '-', row.left));
      if (row.right) nodes.push(line('diff-add', '+', row.right));
    }
  }
  return [h('div', { class: 'diff' }, nodes)];
}

function turnsOf(data) {
  return (Array.isArray(data) ? data : []).filter((turn) => turn.kind === 'turn');
}

function turnState(turn) {
  if (!turn.ended_ms) return 'still running';
  const n = (turn.files ?? []).length;
  if (n === 0) return 'nothing changed';
  return n === 1 ? '1 file' : `${n} files`;
}

// The answer names the files put back; the sentence counts them.
export function restoreText(answer) {
  const n = Array.isArray(answer?.reverted) ? answer.reverted.length : 0;
  let text = n === 1 ? '1 file put back.' : `${n} files put back.`;
  const skipped = answer?.skipped ?? [];
  if (skipped.length) text += ` Left alone: ${skipped.map(([path, why]) => `${path} (${why})`).join(', ')}.`;
  return text;
}

export function changesPane(app, session) {
  const pane = h('div', { class: 'changes' });
  let busy = null;
  const outcome = new Map();
  let signature = '';

  async function act(turn, word, question) {
    if (busy || !confirm(question)) return;
    busy = turn.id;
    app.render();
    try {
      outcome.set(turn.id, { text: restoreText(await app.call(word, { session, id: turn.id })) });
      app.cache.markStale('turns');
    } catch (error) {
      outcome.set(turn.id, { error: error.message });
    }
    busy = null;
    signature = '';
    app.render();
  }

  return {
    draw() {
      const read = app.read('turns', { session }, 'the changes');
      const sig = JSON.stringify([read.data, read.node?.textContent, busy, [...outcome], app.level()]);
      if (sig === signature) return pane;
      signature = sig;
      if (read.node) {
        place(pane, read.node);
        return pane;
      }
      const turns = turnsOf(read.data);
      if (turns.length === 0) {
        place(pane, h('p', { class: 'empty', text: 'No prompt of this session has changed a file in a repository.' }));
        return pane;
      }
      const full = app.level() === 'full';
      const nodes = turns.map((turn) => {
        const files = (turn.files ?? []).map((file, i) =>
          h('div', { class: 'file' }, letterNode(statusLetter(file.status)), h('a', { href: routeHash('s', session, 'changes', turn.id, i), text: file.path })),
        );
        const actions = [];
        if (full && turn.ended_ms && (turn.files ?? []).length) {
          actions.push(
            h('div', { class: 'buttons' },
              h('button', {
                type: 'button', class: 'btn small', disabled: Boolean(busy), text: busy === turn.id ? 'Working…' : 'Revert this turn',
                onclick: () => act(turn, 'revert', 'Take back what this prompt changed? Files that were changed again since are left alone.'),
              }),
              h('button', {
                type: 'button', class: 'btn small', disabled: Boolean(busy), text: 'Restore to before',
                onclick: () => act(turn, 'restore', 'Put every file back to how it was before this prompt? Everything done since in those files is undone.'),
              }),
            ),
          );
        }
        const done = outcome.get(turn.id);
        if (done) actions.push(h('p', { class: done.error ? 'error' : 'note', text: done.error ?? done.text }));
        return h('section', { class: 'card turn' },
          h('h3', { text: turn.label || 'A prompt' }),
          h('div', { class: 'note', text: `${clockTime(turn.started_ms)} · ${turnState(turn)}` }),
          files, actions);
      });
      place(pane, nodes);
      return pane;
    },
  };
}

// #/s/{id}/changes/{turn}/{file number}
export function turnDiffView(route, app) {
  let signature = '';
  return {
    draw() {
      const turns = app.read('turns', { session: route.id }, 'the changes');
      const turn = turnsOf(turns.data).find((t) => t.id === route.turn);
      const files = turn?.files ?? [];
      const file = files[route.file];
      const back = routeHash('s', route.id, 'changes');
      app.topBar({ back, backLabel: 'Back to the changes', title: file?.path ?? 'Change', sub: file ? `${route.file + 1} of ${files.length}` : '' });
      let nodes;
      if (turns.node && !turns.data) nodes = [turns.node];
      else if (!file) nodes = [h('p', { class: 'empty', text: 'This change is not kept any more.' })];
      else {
        const diff = app.read('turn_diff', { session: route.id, id: route.turn, file: file.path }, 'the change');
        nodes = diff.node ? [diff.node] : diffNodes(diff.data);
      }
      const sig = JSON.stringify(nodes.map((n) => n.outerHTML));
      if (sig !== signature) {
        signature = sig;
        place(app.frame.body, nodes);
      }
      const step = (k, text) =>
        k >= 0 && k < files.length
          ? h('a', { class: 'btn', href: routeHash('s', route.id, 'changes', route.turn, k), text })
          : h('span', { class: 'btn', 'aria-disabled': 'true', text });
      place(app.frame.bottom, h('nav', { class: 'pager' }, step(route.file - 1, 'Previous'), step(route.file + 1, 'Next file')));
    },
  };
}
