// The session header's More menu (`barMenu`). Items of parts not built yet (commit, local history,
// tries) show once those parts register them with the header's `bar.menuItem`.
import { closeMenuOnOutside, el } from '../core/dom.js';
import { pinText } from './model.js';

// [id, text or text(record), what it does (page, record, header, panes)]; a `null` run belongs to a
// later part.
const ITEMS = [
  ['compose', 'Compose a message', (page, record, header, panes) => panes.console.openCompose()],
  ['unread', 'Mark unread', (page, record) => page.markUnread(record.id)],
  [
    'pin',
    pinText,
    (page, record) => {
      record.pinned = !record.pinned;
      page.renderAll();
      page.saveSoon();
    },
  ],
  ['rename', 'Rename', (page, record, header, panes) => panes.sessions.renameSession(record.id)],
  ['commit', 'Commit changes', null],
  ['localHistory', 'Local history', null],
  ['rules', 'Rules, skills and MCP', (page, record, header) => header.openRules(record.id)],
  ['tries', 'Compare tries', null],
];

// header: the header's interface, whose bar holds the later items; panes: the console and sessions panes.
export function createMoreMenu(page, header, panes) {
  const slots = header.bar;
  const { doc } = page;
  const button = doc.getElementById('btnMore');
  const menu = doc.getElementById('barMenu');

  function hide() {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  }

  function entry(record, [id, text, run]) {
    const later = slots.menuItems.get(id);
    if (!run && !later?.shown(record)) return null;
    return el('button', {
      type: 'button',
      role: 'menuitem',
      class: 'tb-menu-item',
      dataset: { item: id },
      text: typeof text === 'function' ? text(record) : text,
      onclick: () => {
        hide();
        const current = page.sessions.active();
        if (!current) return;
        if (run) run(page, current, header, panes);
        else later.run(current);
      },
    });
  }

  function open() {
    const record = page.sessions.active();
    if (!record) return;
    menu.replaceChildren(...ITEMS.map((item) => entry(record, item)).filter(Boolean));
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
  }

  button.addEventListener('click', () => (menu.hidden ? open() : hide()));
  closeMenuOnOutside(doc, menu, button, hide);
  return { open, hide };
}
