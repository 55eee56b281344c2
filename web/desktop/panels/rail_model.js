// The rail's panes and the rules of their order: normalising a stored order, where a dragged
// button lands, and the rail menu. DOM-free.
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

export const USUAL_ORDER = Object.freeze(PANES.map((pane) => pane.key));

export function paneLabel(key) {
  return PANES.find((pane) => pane.key === key)?.label ?? key;
}

export function isUsualOrder(order) {
  return order.length === USUAL_ORDER.length && order.every((key, i) => key === USUAL_ORDER[i]);
}

// A stored order as the rail uses it: each known key once, in stored order; a pane it lacks goes
// right after the nearest pane before it in the usual order that is already placed, else first.
export function normalizeOrder(stored) {
  const order = [];
  for (const key of Array.isArray(stored) ? stored : []) {
    if (USUAL_ORDER.includes(key) && !order.includes(key)) order.push(key);
  }
  USUAL_ORDER.forEach((key, usual) => {
    if (order.includes(key)) return;
    let before = usual - 1;
    while (before >= 0 && !order.includes(USUAL_ORDER[before])) before--;
    order.splice(before < 0 ? 0 : order.indexOf(USUAL_ORDER[before]) + 1, 0, key);
  });
  return order;
}

// What the page state keeps: nothing while the order is the usual one.
export function storedOrder(order) {
  return isUsualOrder(order) ? undefined : [...order];
}

// Where a dragged button goes: the number of the other buttons whose vertical centre is at or
// above the pointer. `centres` are theirs, top to bottom.
export function dragIndex(centres, pointerY) {
  const below = centres.findIndex((centre) => centre > pointerY);
  return below < 0 ? centres.length : below;
}

// The order with `key` taken out and put in at `index` (clamped).
export function moveTo(order, key, index) {
  const rest = order.filter((other) => other !== key);
  const at = Math.max(0, Math.min(rest.length, index));
  return [...rest.slice(0, at), key, ...rest.slice(at)];
}

export function menuItems(order, key) {
  const at = order.indexOf(key);
  return [
    { id: 'up', label: 'Move up', disabled: at <= 0 },
    { id: 'down', label: 'Move down', disabled: at < 0 || at >= order.length - 1 },
    { id: 'top', label: 'Move to the top', disabled: at <= 0 },
    { separator: true },
    { id: 'usual', label: 'Put all panels back in their usual order', disabled: isUsualOrder(order) },
  ];
}

export function menuApply(order, key, id) {
  const at = order.indexOf(key);
  if (id === 'top') return moveTo(order, key, 0);
  if (id === 'up') return moveTo(order, key, at - 1);
  if (id === 'down') return moveTo(order, key, at + 1);
  if (id === 'usual') return [...USUAL_ORDER];
  return order;
}

// 6 pixels right of the button, level with its top; moved up to stay 8 pixels clear of the
// window's bottom, but never above 8 pixels from its top.
export function menuPosition(button, menuHeight, windowHeight) {
  const margin = 8;
  let top = button.top;
  const overflow = top + menuHeight - (windowHeight - margin);
  if (overflow > 0) top = Math.max(margin, top - overflow);
  return { left: button.right + 6, top };
}

// The Nth button's title: its label, its Alt key while N is 1..9, and how to move it.
export function paneTitle(key, position) {
  const alt = position >= 1 && position <= 9 ? ` (${keyText(`Alt+${position}`)})` : '';
  return `${paneLabel(key)}${alt}\nDrag to move it; right-click for more`;
}

// The next enabled item from `from` going `step` (1 or -1), wrapping around; -1 when none is.
export function nextEnabled(items, from, step) {
  const n = items.length;
  for (let i = 1; i <= n; i++) {
    const at = (((from + step * i) % n) + n) % n;
    if (!items[at].separator && !items[at].disabled) return at;
  }
  return -1;
}
