// Small DOM helpers of the dialogs and bars. Text reaches the DOM only as textContent.

export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key in node && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// The element with this id, made (as `tag`, appended to `parent`) when the page has none yet.
export function region(id, tag = 'div', parent = document.body) {
  let node = document.getElementById(id);
  if (!node) {
    node = document.createElement(tag);
    node.id = id;
    parent.appendChild(node);
  }
  return node;
}

// A modal dialog: the page's own element when it has one, filled once with `build`.
export function dialog(id, build) {
  const node = region(id, 'dialog');
  if (!node.dataset.built) {
    node.classList.add('tb-dialog');
    node.replaceChildren(...build());
    node.dataset.built = '1';
    for (const button of node.querySelectorAll('[data-close]')) {
      button.addEventListener('click', () => node.close('cancel'));
    }
  }
  return node;
}

export function byId(id) {
  return document.getElementById(id);
}

// A dropdown opened from `button` closes on a press outside both and on Escape.
export function closeMenuOnOutside(doc, menu, button, hide) {
  doc.addEventListener('mousedown', (event) => {
    if (menu.hidden || menu.contains(event.target) || button.contains(event.target)) return;
    hide();
  });
  doc.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !menu.hidden) {
      event.preventDefault();
      hide();
    }
  });
}
