// The History dialog: the past sessions by workspace, filtered, each opened or resumed with a click.
import { el, dialog, byId } from '../core/dom.js';
import { historyGroups, emptyHistoryText } from './history_model.js';

// ctx: starter, model, rootOf(path), shortName(path)
export function createHistoryDialog(ctx) {
  const node = dialog('dlgHistory', () => [
    el('h3', { text: 'History' }),
    el('input', { type: 'text', id: 'histSearch', placeholder: 'Filter by title, prompt or folder' }),
    el('div', { id: 'histList', class: 'tb-hist-list' }),
    el('div', { class: 'tb-buttons' }, el('button', { type: 'button', 'data-close': true, text: 'Close' })),
  ]);
  const search = byId('histSearch');
  const list = byId('histList');
  search.addEventListener('input', draw);
  node.addEventListener('close', () => ctx.consoles?.focusActive());

  function draw() {
    if (!node.open) return;
    const listed = new Set(ctx.model.list().map((record) => record.id));
    const groups = historyGroups(ctx.starter.pastList(), { filter: search.value, rootOf: ctx.rootOf, listed, now: Date.now() });
    if (groups.length === 0) {
      list.replaceChildren(el('div', { class: 'tb-muted', text: emptyHistoryText(search.value, ctx.starter.pastFailure()) }));
      return;
    }
    const rows = [];
    for (const group of groups) {
      rows.push(el('div', { class: 'tb-hist-group' }, ctx.shortName(group.root), el('span', { class: 'tb-muted', text: group.root })));
      for (const row of group.rows) {
        const open = () => ctx.starter.openPastSession(row.id);
        rows.push(
          el(
            'div',
            { class: 'tb-hist-row', dataset: { id: row.id }, onclick: open },
            el('div', { class: 'tb-main' }, el('div', { text: row.title }), row.sub ? el('div', { class: 'tb-sub', text: row.sub }) : null),
            el('span', { class: 'tb-age', text: row.age }),
            el('button', {
              type: 'button',
              text: row.action,
              onclick: (event) => {
                event.stopPropagation();
                open();
              },
            }),
          ),
        );
      }
    }
    list.replaceChildren(...rows);
  }

  async function open() {
    list.replaceChildren(el('div', { class: 'tb-muted', text: 'loading…' }));
    if (!node.open) node.showModal();
    search.focus();
    await ctx.starter.loadPast();
    draw();
  }

  function close() {
    if (node.open) node.close('cancel');
  }

  return { open, close, draw };
}
