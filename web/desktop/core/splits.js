// Splitters whose sizes survive restarts: a bar inside a prepared container sets a CSS variable of
// it while dragged and stores it under `tb.splits`; a double click forgets it (the style's default).
//
// A bar: <div class="tb-split split-x" data-var="--cm-left" data-size="prev" data-min="240" data-max="900">
// (`split-x` sizes a width, `split-y` a height; `data-size` names the sibling it sizes: prev or next).
import { html } from '../../shared/html.js';
import { LOCAL_KEYS } from './local.js';

const KEY = LOCAL_KEYS.splits;
const KEEP_FREE = 120;

const BAR_TITLES = { x: 'Drag to resize; double-click for the usual width', y: 'Drag to resize; double-click for the usual height' };

// The markup of one bar; `cls` adds classes, `hidden` starts it hidden.
export function splitBar({ cssVar, axis = 'x', size = 'prev', min, max, cls = '', hidden = false }) {
  const bounds = html`${min === undefined ? '' : html` data-min="${min}"`}${max === undefined ? '' : html` data-max="${max}"`}`;
  const classes = `tb-split split-${axis}${cls ? ` ${cls}` : ''}`;
  return html`<div class="${classes}" data-var="${cssVar}" data-size="${size}"${bounds}${hidden ? html` hidden` : ''} title="${BAR_TITLES[axis]}"></div>`;
}

// `local`: { get(key, fallback), set(key, value) } as the page core offers it.
function storedSplits(local) {
  const value = local.get(KEY, {});
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

export function prepareSplits(container, local) {
  for (const [name, size] of Object.entries(storedSplits(local))) {
    if (name.startsWith('--') && /^\d+px$/.test(String(size))) container.style.setProperty(name, size);
  }
}

// The size a drag gives: start plus the movement (minus for the next sibling), within the bounds.
export function dragSize({ start, moved, sizesNext, min = 120, max = 2000, room }) {
  const wanted = start + (sizesNext ? -moved : moved);
  return Math.round(Math.max(min, Math.min(wanted, Math.min(max, room - KEEP_FREE))));
}

function wireBar(bar, container, local, doc) {
  const name = bar.dataset.var;
  const wide = !bar.classList.contains('split-y');
  const sizesNext = bar.dataset.size === 'next';
  const min = Number(bar.dataset.min ?? 120);
  const max = Number(bar.dataset.max ?? 2000);
  let drag = null;

  bar.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    const sibling = sizesNext ? bar.nextElementSibling : bar.previousElementSibling;
    if (!sibling) return;
    event.preventDefault();
    const box = sibling.getBoundingClientRect();
    const room = container.getBoundingClientRect();
    drag = { from: wide ? event.clientX : event.clientY, start: wide ? box.width : box.height, room: wide ? room.width : room.height };
    bar.setPointerCapture?.(event.pointerId);
    bar.classList.add('dragging');
    doc.body.classList.add('resizing');
  });
  bar.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const moved = (wide ? event.clientX : event.clientY) - drag.from;
    const size = dragSize({ start: drag.start, moved, sizesNext, min, max, room: drag.room });
    container.style.setProperty(name, `${size}px`);
  });
  const end = () => {
    if (!drag) return;
    drag = null;
    bar.classList.remove('dragging');
    doc.body.classList.remove('resizing');
    const value = container.style.getPropertyValue(name).trim();
    if (value) local.set(KEY, { ...storedSplits(local), [name]: value });
  };
  bar.addEventListener('pointerup', end);
  bar.addEventListener('pointercancel', end);
  bar.addEventListener('dblclick', () => {
    container.style.removeProperty(name);
    const stored = storedSplits(local);
    delete stored[name];
    local.set(KEY, stored);
  });
}

// Once per view container: the stored sizes, then every bar inside it.
export function wireSplitters(container, local, doc = container.ownerDocument) {
  prepareSplits(container, local);
  for (const bar of container.querySelectorAll('.tb-split[data-var]')) wireBar(bar, container, local, doc);
}
