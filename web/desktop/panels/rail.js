// The rail: one button per side-panel pane, the Settings button at its foot (hidden until a
// settings dialog shows it), and the side panel's open pane, fold state and width.
import { keyText } from '../../shared/model.js';

export const PANES = Object.freeze([
  { key: 'active', label: 'Active', icon: '<circle cx="12" cy="12" r="8"/><path d="M12 8v4l3 2"/>' },
  { key: 'all', label: 'All Sessions', icon: '<path d="M4 6h16M4 12h16M4 18h16"/>' },
  { key: 'git', label: 'Git', icon: '<circle cx="6" cy="6" r="2"/><circle cx="6" cy="18" r="2"/><circle cx="18" cy="9" r="2"/><path d="M6 8v8M18 11c0 4-6 3-10 6"/>' },
  { key: 'roadmaps', label: 'Roadmaps', icon: '<path d="M4 6l5-2 6 2 5-2v14l-5 2-6-2-5 2z"/><path d="M9 4v14M15 6v14"/>' },
  { key: 'activity', label: 'Activity', icon: '<path d="M3 12h4l3-7 4 14 3-7h4"/>' },
  { key: 'jobs', label: 'Jobs', icon: '<rect x="4" y="7" width="16" height="12" rx="2"/><path d="M9 7V5h6v2"/>' },
  { key: 'search', label: 'Search', icon: '<circle cx="11" cy="11" r="6"/><path d="M20 20l-4.5-4.5"/>' },
  { key: 'usage', label: 'Usage', icon: '<path d="M5 20V12M12 20V5M19 20v-9"/>' },
  { key: 'docs', label: 'Docs', icon: '<path d="M7 3h7l4 4v14H7z"/><path d="M14 3v4h4M10 12h5M10 16h5"/>' },
  { key: 'phone', label: 'Phone', icon: '<rect x="7" y="3" width="10" height="18" rx="2"/><path d="M11 18h2"/>' },
]);

const GEAR =
  '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>';

const USUAL_ORDER = PANES.map((pane) => pane.key);
const MIN_WIDTH = 220;
const MAX_WIDTH = 620;
const USUAL_WIDTH = 300;

function svg(body) {
  return `<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
}

function knownOrder(order) {
  if (!Array.isArray(order)) return [...USUAL_ORDER];
  const kept = [...new Set(order.filter((key) => USUAL_ORDER.includes(key)))];
  for (const key of USUAL_ORDER) if (!kept.includes(key)) kept.push(key);
  return kept;
}

export function clampWidth(width) {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width)));
}

// layout: the stored PageLayout; onChange(state, opened) after every change.
export function createRail(doc, layout, onChange) {
  const rail = doc.getElementById('rail');
  const app = doc.getElementById('app');
  const splitter = doc.getElementById('splitter');
  const state = {
    panel: USUAL_ORDER.includes(layout.panel) ? layout.panel : 'active',
    collapsed: Boolean(layout.collapsed),
    width: typeof layout.width === 'number' ? layout.width : USUAL_WIDTH,
    order: Array.isArray(layout.order) ? knownOrder(layout.order) : undefined,
  };
  const order = () => state.order ?? USUAL_ORDER;
  const label = (key) => PANES.find((pane) => pane.key === key)?.label ?? key;

  rail.innerHTML =
    order()
      .map((key, i) => {
        const pane = PANES.find((p) => p.key === key);
        const alt = i < 9 ? ` (${keyText(`Alt+${i + 1}`)})` : '';
        return `<button type="button" class="rail-btn" data-pane="${key}" aria-label="${pane.label}" title="${pane.label}${alt}&#10;Drag to move it; right-click for more">${svg(pane.icon)}<span class="badge" id="badge-${key}" hidden></span></button>`;
      })
      .join('') +
    `<span class="rail-spacer"></span><button type="button" id="btnSettings" class="rail-btn" title="Settings" aria-label="Settings" hidden>${svg(GEAR)}</button>`;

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
    doc.getElementById('panelTitle').textContent = label(state.panel);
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

  rail.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-pane]') : null;
    if (button) toggle(button.dataset.pane);
  });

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

  apply();

  return {
    state,
    show,
    toggle,
    apply,
    paneCount: () => order().length,
    // The Nth pane from the top of the rail, as a click on its icon.
    toggleNth(n) {
      const key = order()[n - 1];
      if (key) toggle(key);
    },
    setCollapsed(collapsed) {
      state.collapsed = Boolean(collapsed);
      apply();
    },
    badge(key, text, kind = 'info') {
      const badge = doc.getElementById(`badge-${key}`);
      if (!badge) return;
      badge.textContent = text ?? '';
      badge.className = `badge ${kind}`;
      badge.hidden = !text;
    },
  };
}
