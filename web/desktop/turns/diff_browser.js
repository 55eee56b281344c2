// The list | files | diff browser that the turn view, the tries view and the local history view are
// made of: its columns with their splitters, a changed file's row, the diff column with its toolbar,
// the notes, and loads of which only the newest answer counts.
import { html, render } from '../../shared/html.js';
import { renderDiff } from '../core/diff_view.js';
import { errorText } from '../core/errors.js';
import { countText } from '../core/formats.js';
import { mountFullView } from '../core/full_view.js';
import { splitPath } from '../core/paths.js';
import { splitBar } from '../core/splits.js';

const LOADING = html`<div class="muted">loading...</div>`;

export function noteHtml(note) {
  return note ? html`<div class="cm-note ${note.ok ? 'ok' : 'err'}">${note.text}</div>` : '';
}

// One changed file: its letter, name and folder; `attrs` and `button` as the view wants them.
export function fileRowHtml({ cls, file, selected, title, attrs = '', button = '' }) {
  const { folder, name } = splitPath(file.path);
  return html`<div class="${cls} l-${file.status}${selected ? ' sel' : ''}"${attrs} data-file="${file.path}" title="${title}">
      <span class="cm-letter">${file.status}</span><span class="cm-fname">${name}</span><span class="cm-fdir">${folder}</span>${button ? html`
      ${button}` : ''}
    </div>`;
}

// ctx: { doc, local, log(level, msg) } of the view. spec: { id (the view's element), prefix (of
// its classes: <prefix>-view, -head, -body), bodyClass (one more class of the body), head (the
// head's content), columns [{cls, split}] (a split: the splitter after that column; the last
// column shows the diff) }.
export function createDiffBrowser(ctx, spec) {
  const columns = spec.columns.map(
    (column) => html`
  <div class="${column.cls}"></div>${column.split ? html`
  ${splitBar(column.split)}` : ''}`,
  );
  const body = spec.bodyClass ?? `${spec.prefix}-body`;
  const markup = html`
<div class="${spec.prefix}-head">${spec.head}</div>
<div class="${spec.prefix}-body${spec.bodyClass ? ` ${spec.bodyClass}` : ''}">${columns}
</div>`;
  const view = mountFullView({ doc: ctx.doc, id: spec.id, className: `${spec.prefix}-view`, markup, local: ctx.local, splits: `.${body}` });
  const diffBox = view.part(`.${spec.columns[spec.columns.length - 1].cls}`);
  const asked = new Map();

  // A ticket for a load of `kind`: whether it is still the newest of its kind.
  function ticket(kind) {
    const number = (asked.get(kind) ?? 0) + 1;
    asked.set(kind, number);
    return () => asked.get(kind) === number;
  }

  return {
    ...view,
    ticket,
    // Clicks in the view: an element marked `data-<attr>` runs `actions[its value](target)`; any
    // other click goes to `elsewhere(target)`.
    onClick(attr, actions, elsewhere) {
      view.root.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        if (!target) return;
        const action = actions[target.closest(`[data-${attr}]`)?.dataset[attr]];
        if (action) action(target);
        else elsewhere(target);
      });
    },
    // The list of the view's subject (`subject()`: a folder, a session, a group) as `fetch(subject)`
    // answers it; null without a subject, or when the subject changed meanwhile.
    async loadFor(subject, fetch, what) {
      const key = subject();
      if (!key) return null;
      return this.loadList(() => fetch(key), { what, wanted: () => subject() === key });
    },
    // A list from the back end: [] when it fails (told to `failed(error)`, else logged under
    // `what`); null when a newer load of `kind` started or `wanted()` no longer holds.
    async loadList(fetch, { what, wanted, kind = 'list', failed = null }) {
      const newest = ticket(kind);
      let list;
      try {
        const answer = await fetch();
        list = Array.isArray(answer) ? answer : [];
      } catch (error) {
        list = [];
        if (failed) failed(error, newest);
        else ctx.log('warn', `${what}: ${errorText(error)}`);
      }
      return newest() && view.isOpen() && wanted() ? list : null;
    },
    // The diff of one file; null when a newer one was asked for, or `wanted()` no longer holds.
    async loadDiff(fetch, { file, base }, wanted) {
      const newest = ticket('diff');
      let diff;
      try {
        diff = await fetch();
      } catch (error) {
        diff = { old_path: file, new_path: file, base, binary: false, rows: [], note: errorText(error) };
      }
      return newest() && view.isOpen() && wanted() ? diff : null;
    },
    // The diff column: nothing unless `shown`, then `empty` until a file is chosen, its diff
    // between `labels` once loaded, under a toolbar naming the file with `tools` at its end.
    drawDiff({ shown, file, diff, empty, labels, tools = '' }) {
      let body = '';
      let runs = 0;
      if (shown) {
        if (!file) body = empty;
        else if (!diff) body = LOADING;
        else ({ html: body, runs } = renderDiff(diff, ...labels));
      }
      const toolbar =
        shown && file
          ? html`<div class="cm-toolbar"><span class="cm-path">${file}</span><span class="muted">${diff ? countText(runs, 'change') : ''}</span>${tools}</div>`
          : '';
      render(diffBox, html`${toolbar}${body}`);
      const first = diffBox.querySelector('[data-run="1"]');
      if (first) diffBox.scrollTop = Math.max(0, first.offsetTop - diffBox.clientHeight / 2);
    },
  };
}
