// Building elements: every text goes in as a text node, handlers through addEventListener.
import { raw, render } from '../shared/model.js';

export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else if (key in node && key !== 'list' && key !== 'form') node[key] = value;
    else node.setAttribute(key, value === true ? '' : value);
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false || child === '') continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

// Puts exactly these children in the container, leaving it alone when they are there already, so a
// field that keeps its node keeps its focus.
export function place(container, ...children) {
  const nodes = children.flat(Infinity).filter((c) => c instanceof Node);
  const same = nodes.length === container.childNodes.length && nodes.every((n, i) => container.childNodes[i] === n);
  if (!same) container.replaceChildren(...nodes);
}

export function dot(kind) {
  return h('span', { class: `dot dot-${kind}`, 'aria-hidden': 'true' });
}

// An outside link: a new tab, no referrer.
export function outsideLink(href, text) {
  return h('a', { href, target: '_blank', rel: 'noopener noreferrer', text });
}

export function note(text, cls = 'note') {
  return h('p', { class: cls, text });
}

export function errorLine(text) {
  return h('p', { class: 'error', role: 'alert', text });
}

// HTML that the computer made safe (or a fragment of ours), with its outside links opening in a new tab.
export function safeHtml(markup, cls = 'rich') {
  const box = h('div', { class: cls });
  render(box, raw(markup));
  for (const a of box.querySelectorAll('a[href]')) {
    if (/^(https?:)?\/\//i.test(a.getAttribute('href'))) {
      a.target = '_blank';
      a.rel = 'noopener noreferrer';
    }
  }
  return box;
}
