// The Run button's menu: one item per template, and the templates folder.
import { el, region, byId } from '../core/dom.js';
import { templateSummary } from '../core/templates_model.js';

// ctx: invoke, starter, shortName(path), showNote(text, kind, ms)
export function createRunMenu(ctx) {
  const menu = region('runMenu');
  menu.hidden = true;

  function hide() {
    menu.hidden = true;
  }

  function item(template) {
    return el(
      'div',
      {
        class: 'tb-menu-item',
        tabindex: '0',
        title: template.prompt ?? '',
        onclick: () => {
          hide();
          ctx.starter.runTemplate(template);
        },
      },
      el('div', { text: template.name }),
      el('div', { class: 'tb-sub', text: templateSummary(template, ctx.shortName) }),
    );
  }

  function draw() {
    const list = ctx.starter.templates();
    const items = list.length
      ? list.map(item)
      : [el('div', { class: 'tb-empty', text: 'No templates yet. Set up a session with New session and choose "Save as template".' })];
    menu.replaceChildren(
      ...items,
      el('hr'),
      el('div', {
        class: 'tb-menu-item',
        tabindex: '0',
        text: 'Open the templates folder',
        onclick: () => {
          hide();
          ctx.invoke('templates_folder', {}).catch((error) => ctx.showNote(String(error?.message ?? error), 'err'));
        },
      }),
    );
  }

  function toggle() {
    if (!menu.hidden) return hide();
    draw();
    menu.hidden = false;
  }

  document.addEventListener('mousedown', (event) => {
    if (menu.hidden || menu.contains(event.target) || byId('btnRun')?.contains(event.target)) return;
    hide();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !menu.hidden) hide();
  });
  // The items are reached with the keyboard too (the action "templates" focuses the first).
  menu.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && event.target.classList?.contains('tb-menu-item')) event.target.click();
  });

  return { toggle, hide };
}
