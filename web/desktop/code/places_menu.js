// The session bar's Code button: the code view at the session folder's repository, or a menu
// (`codeMenu`) of the places below it to choose from when there are several.
import { html, render } from '../../shared/html.js';
import { closeMenuOnOutside } from '../core/dom.js';

// ctx: { doc, invoke, openCode({root, name}), showNote(text) }
export function createPlacesMenu(ctx) {
  const { doc } = ctx;
  const menu = doc.getElementById('codeMenu');
  const button = doc.getElementById('btnCode');
  let places = [];

  function hide() {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  }

  function itemHtml(place, index) {
    const whole = place.git ? '' : html` <span class="muted small">the whole folder</span>`;
    return html`<button type="button" role="menuitem" class="tb-menu-item" data-place="${String(index)}" title="${place.path}">${place.name}${whole}</button>`;
  }

  function show(list) {
    places = list;
    render(menu, list.map(itemHtml));
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
  }

  // `fromKeys`: the keyboard action goes to the first place at once.
  async function open(cwd, fromKeys) {
    let found = [];
    try {
      found = await ctx.invoke('code_places', { cwd });
    } catch {
      found = [];
    }
    const list = Array.isArray(found) ? found.filter((place) => place?.path) : [];
    if (list.length === 0) return ctx.showNote('That folder is gone.');
    if (list.length === 1 || fromKeys) return ctx.openCode({ root: list[0].path, name: list[0].name });
    show(list);
  }

  menu.addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest('[data-place]') : null;
    const place = item ? places[Number(item.dataset.place)] : null;
    if (!place) return;
    hide();
    ctx.openCode({ root: place.path, name: place.name });
  });
  closeMenuOnOutside(doc, menu, button, hide);

  return {
    open,
    toggle: (cwd) => (menu.hidden ? open(cwd, false) : hide()),
  };
}
