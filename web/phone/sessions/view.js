// The sessions page's parts as elements: a session's row, the list, the switch, the search button
// and the notifications prompt.
import { dot, h } from '../dom.js';
import { dotOf, rowLines } from './model.js';

export function sessionRow(row, now) {
  const lines = rowLines(row, now);
  const line = (text, cls) => (text ? h('span', { class: cls, text }) : null);
  return h(
    'a',
    { class: `row${row.status === 'needs' ? ' row-needs' : ''}`, href: `#/s/${encodeURIComponent(row.id)}` },
    dot(dotOf(row.status)),
    h(
      'span',
      { class: 'row-main' },
      h('span', { class: 'row-name', text: row.name }),
      line(lines.main, 'row-line'),
      line(lines.bg, 'row-line row-bg'),
      line(lines.place, 'row-place'),
    ),
    h('span', { class: 'row-side' }, h('span', { class: 'row-age', text: lines.right }), row.unread > 0 ? h('span', { class: 'badge', text: String(row.unread) }) : null),
  );
}

// onMore(ws): "Show n more" or "Show fewer" of the group was tapped.
function itemNode(item, now, onMore) {
  switch (item.kind) {
    case 'empty':
      return h('p', { class: 'empty', text: item.text });
    case 'heading':
      return h('h2', { class: 'group', text: item.text });
    case 'subheading':
      return h('h3', { class: 'subgroup', text: item.text });
    case 'more':
      return h('button', { type: 'button', class: 'btn link more', text: item.text, onclick: () => onMore(item.ws) });
    default:
      return sessionRow(item.row, now);
  }
}

export function listNodes(items, now, onMore) {
  return items.map((item) => itemNode(item, now, onMore));
}

// The Active | All switch; onPick(all).
export function switchNodes(showAll, onPick) {
  const side = (all, text) =>
    h('button', { type: 'button', class: `seg${showAll === all ? ' on' : ''}`, text, 'aria-pressed': String(showAll === all), onclick: () => onPick(all) });
  return [side(false, 'Active'), side(true, 'All')];
}

export function searchButton(onclick) {
  return h('button', { type: 'button', class: 'icon-btn', 'aria-label': 'Search sessions', title: 'Search sessions', text: '⌕', onclick });
}

export function searchField(oninput) {
  return h('input', { class: 'search', type: 'search', placeholder: 'Search sessions', 'aria-label': 'Search sessions', oninput });
}

// prompt: from `notesPrompt`; busy and error: the turning on under way and its failure.
export function promptNode(prompt, { busy, error, onTurnOn, onLater }) {
  if (!prompt) return null;
  if (prompt.kind === 'step') {
    return h(
      'div',
      { class: 'banner calm' },
      h('strong', { text: 'Notifications need one more step on an iPhone' }),
      h('div', { text: prompt.text }),
      h('button', { class: 'btn small', type: 'button', text: 'OK', onclick: onLater }),
    );
  }
  return h(
    'div',
    { class: 'banner calm prompt' },
    h('strong', { text: 'Notifications are off on this phone' }),
    h('div', { text: 'Be told when a session needs you, also while this page is closed.' }),
    error ? h('p', { class: 'error', text: error }) : null,
    h(
      'div',
      { class: 'buttons' },
      h('button', { class: 'btn primary small', type: 'button', disabled: busy, text: busy ? 'Asking…' : 'Turn on', onclick: onTurnOn }),
      h('button', { class: 'btn small', type: 'button', disabled: busy, text: 'Not now', onclick: onLater }),
    ),
  );
}
