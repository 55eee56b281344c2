// The rail: one button per side-panel pane in the user's order, the Settings button at its foot
// (hidden until a settings dialog shows it), and the side panel's open pane, fold state and width.
// Buttons are reordered by dragging or from their right-click menu.
import { html, raw, render } from '../../shared/html.js';
import {
  PANES,
  USUAL_ORDER,
  dragIndex,
  menuApply,
  menuItems,
  menuPosition,
  moveTo,
  nextEnabled,
  normalizeOrder,
  paneLabel,
  paneTitle,
  storedOrder,
} from './rail_model.js';

export { PANES } from './rail_model.js';

const GEAR =
  '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>';

const MIN_WIDTH = 220;
const MAX_WIDTH = 620;
const USUAL_WIDTH = 300;
const DRAG_START_PX = 5;

// `body`: the icon's own SVG markup, a constant of the page.
function svg(body) {
  return html`<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${raw(body)}</svg>`;
}

export function clampWidth(width) {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width)));
}

// layout: the stored PageLayout; onChange(state, opened) after every change, `opened` naming the
// pane just opened or shown, else null.
export function createRail(doc, layout, onChange) {
  const win = doc.defaultView;
  const rail = doc.getElementById('rail');
  const app = doc.getElementById('app');
  const live = Array.isArray(layout.order) ? normalizeOrder(layout.order) : [...USUAL_ORDER];
  const state = {
    panel: USUAL_ORDER.includes(layout.panel) ? layout.panel : 'active',
    collapsed: Boolean(layout.collapsed),
    width: typeof layout.width === 'number' ? clampWidth(layout.width) : USUAL_WIDTH,
    order: storedOrder(live),
  };

  const buttons = PANES.map(
    (pane) =>
      html`<button type="button" class="rail-btn" data-pane="${pane.key}" aria-label="${pane.label}">${svg(pane.icon)}<span class="badge" id="badge-${pane.key}" hidden></span></button>`,
  );
  render(
    rail,
    html`${buttons}<span class="rail-spacer"></span><button type="button" id="btnSettings" class="rail-btn" title="Settings" aria-label="Settings" hidden>${svg(GEAR)}</button>`,
  );
  const spacer = rail.querySelector('.rail-spacer');
  const buttonOf = (key) => rail.querySelector(`[data-pane="${key}"]`);

  // The buttons in `keys` order before the spacer, their titles following their positions.
  function place(keys) {
    keys.forEach((key, i) => {
      const button = buttonOf(key);
      rail.insertBefore(button, spacer);
      button.title = paneTitle(key, i + 1);
    });
  }

  function apply() {
    app.classList.toggle('collapsed', state.collapsed);
    doc.documentElement.style.setProperty('--pw', `${state.width}px`);
    for (const button of rail.querySelectorAll('[data-pane]')) {
      button.classList.toggle('on', !state.collapsed && button.dataset.pane === state.panel);
    }
    for (const key of USUAL_ORDER) {
      const pane = doc.getElementById(`pane-${key}`);
      if (pane) pane.hidden = key !== state.panel;
    }
    doc.getElementById('panelTitle').textContent = paneLabel(state.panel);
  }

  function show(key) {
    state.panel = key;
    state.collapsed = false;
    apply();
    onChange(state, key);
  }

  function toggle(key) {
    if (key === state.panel && !state.collapsed) {
      state.collapsed = true;
      apply();
      onChange(state, null);
    } else {
      show(key);
    }
  }

  const rl = { doc, win, rail, spacer, state, buttonOf, onChange, order: live };
  rl.commitOrder = (keys) => {
    rl.order = keys;
    state.order = storedOrder(keys);
    place(keys);
    onChange(state, null);
  };
  const { closeMenu } = wireRailMenu(rl);
  const drags = wireRailDrag(rl, closeMenu);
  rail.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-pane]') : null;
    if (!button || drags.swallowsClick()) return;
    toggle(button.dataset.pane);
  });
  wireSplitter(rl, apply);

  place(rl.order);
  apply();
  const badges = new Map();

  return {
    state,
    show,
    toggle,
    apply,
    order: () => [...rl.order],
    paneCount: () => rl.order.length,
    // The Nth pane from the top of the rail, as a click on its icon.
    toggleNth(n) {
      const key = rl.order[n - 1];
      if (key) toggle(key);
    },
    setCollapsed(collapsed) {
      state.collapsed = Boolean(collapsed);
      apply();
    },
    // Told with every drawing and activity entry: the element is touched only when it changes.
    badge(key, text, kind = 'info') {
      const shown = badges.get(key);
      if (shown && shown.text === text && shown.kind === kind) return;
      const badge = doc.getElementById(`badge-${key}`);
      if (!badge) return;
      badges.set(key, { text, kind });
      badge.textContent = text ?? '';
      badge.className = `badge ${kind}`;
      badge.hidden = !text;
    },
  };
}

// The rail's right-click menu: moving a button up, down, to the top or back to the usual order.
function wireRailMenu(rl) {
  const { doc, win, rail, buttonOf } = rl;
  const menu = doc.createElement('div');
  menu.id = 'railMenu';
  menu.className = 'menu rail-menu';
  menu.setAttribute('role', 'menu');
  menu.hidden = true;
  doc.body.appendChild(menu);
  let menuKey = null;
  let menuList = [];

  function closeMenu(refocus = false) {
    if (menu.hidden) return;
    menu.hidden = true;
    if (refocus && menuKey) buttonOf(menuKey)?.focus();
    menuKey = null;
  }

  function focusItem(index) {
    menu.querySelector(`[data-index="${index}"]`)?.focus();
  }

  function openMenu(key) {
    menuKey = key;
    menuList = menuItems(rl.order, key);
    render(
      menu,
      menuList.map((item, i) =>
        item.separator
          ? html`<div class="menu-sep" role="separator"></div>`
          : html`<button type="button" role="menuitem" data-index="${i}" data-item="${item.id}"${item.disabled ? html` disabled` : ''}>${item.label}</button>`,
      ),
    );
    menu.hidden = false;
    const at = menuPosition(buttonOf(key).getBoundingClientRect(), menu.offsetHeight, win.innerHeight);
    menu.style.left = `${at.left}px`;
    menu.style.top = `${at.top}px`;
    const first = nextEnabled(menuList, -1, 1);
    if (first >= 0) focusItem(first);
  }

  function choose(id) {
    const key = menuKey;
    closeMenu();
    rl.commitOrder(menuApply(rl.order, key, id));
    buttonOf(key).focus();
  }

  menu.addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest('[data-item]') : null;
    if (item && !item.disabled) choose(item.dataset.item);
  });
  menu.addEventListener('keydown', (event) => {
    const index = Number(doc.activeElement?.dataset?.index ?? -1);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const next = nextEnabled(menuList, index, event.key === 'ArrowDown' ? 1 : -1);
      if (next >= 0) focusItem(next);
    } else if (event.key === 'Escape') {
      closeMenu(true);
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  });
  doc.addEventListener(
    'pointerdown',
    (event) => {
      if (!menu.hidden && !(event.target instanceof Node && menu.contains(event.target))) closeMenu();
    },
    true,
  );
  rail.addEventListener('contextmenu', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-pane]') : null;
    if (!button) return;
    event.preventDefault();
    openMenu(button.dataset.pane);
  });
  return { closeMenu };
}

// Dragging a rail button to another place; Escape puts it back.
function wireRailDrag(rl, closeMenu) {
  const { doc, win, rail, spacer, buttonOf } = rl;
  let drag = null; // {key, startY, before, moved}
  let swallowClick = false;

  function endDrag(keep) {
    const ended = drag;
    drag = null;
    if (!ended?.moved) return;
    buttonOf(ended.key).classList.remove('dragging');
    doc.body.classList.remove('reordering');
    swallowClick = true;
    win.setTimeout(() => (swallowClick = false), 0);
    rl.commitOrder(keep ? rl.order : ended.before);
  }

  rail.addEventListener('pointerdown', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-pane]') : null;
    if (!button || event.button !== 0) return;
    drag = { key: button.dataset.pane, startY: event.clientY, before: [...rl.order], moved: false };
  });
  doc.addEventListener('pointermove', (event) => {
    if (!drag) return;
    if (event.buttons === 0) {
      endDrag(true);
      return;
    }
    if (!drag.moved) {
      if (Math.abs(event.clientY - drag.startY) < DRAG_START_PX) return;
      drag.moved = true;
      buttonOf(drag.key).classList.add('dragging');
      doc.body.classList.add('reordering');
      closeMenu();
    }
    const centres = rl.order
      .filter((key) => key !== drag.key)
      .map((key) => {
        const box = buttonOf(key).getBoundingClientRect();
        return box.top + box.height / 2;
      });
    const next = moveTo(rl.order, drag.key, dragIndex(centres, event.clientY));
    if (next.some((key, i) => key !== rl.order[i])) {
      rl.order = next;
      for (const key of rl.order) rail.insertBefore(buttonOf(key), spacer);
    }
  });
  doc.addEventListener('pointerup', () => endDrag(true));
  doc.addEventListener('pointercancel', () => {
    if (drag) rl.order = drag.before;
    endDrag(false);
  });
  win.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'Escape' || !drag?.moved) return;
      event.preventDefault();
      event.stopPropagation();
      rl.order = drag.before;
      endDrag(false);
    },
    true,
  );
  return { swallowsClick: () => swallowClick };
}

// The splitter beside the side panel: dragged, it sets the panel's width; a double click the usual one.
function wireSplitter(rl, apply) {
  const { doc, state, onChange } = rl;
  const splitter = doc.getElementById('splitter');
  splitter.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = state.width;
    doc.body.classList.add('resizing');
    const move = (e) => {
      state.width = clampWidth(startWidth + e.clientX - startX);
      doc.documentElement.style.setProperty('--pw', `${state.width}px`);
    };
    const up = () => {
      doc.removeEventListener('mousemove', move);
      doc.removeEventListener('mouseup', up);
      doc.body.classList.remove('resizing');
      onChange(state, null);
    };
    doc.addEventListener('mousemove', move);
    doc.addEventListener('mouseup', up);
  });
  splitter.addEventListener('dblclick', () => {
    state.width = USUAL_WIDTH;
    apply();
    onChange(state, null);
  });
}
