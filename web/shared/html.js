// The one way the pages write HTML. `html` escapes every value it interpolates, so outside text
// can never become markup; `raw` marks markup that is safe already (the sanitiser's output, a
// fragment of our own); `render` puts a fragment into an element.
const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
// Inside a tag, static text that ends in `=` leaves the value unquoted: it gets its quotes.
const UNQUOTED_ATTRIBUTE = /=$/;

// A brand in the global symbol registry: a page made of several bundles still knows its fragments.
const FRAGMENT = Symbol.for('tallowbrook.html');

class Fragment {
  constructor(text) {
    this.text = text;
    this[FRAGMENT] = true;
  }
  toString() {
    return this.text;
  }
}

function isFragment(value) {
  return value?.[FRAGMENT] === true;
}

export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

export function raw(markup) {
  return isFragment(markup) ? markup : new Fragment(String(markup ?? ''));
}

// A fragment as it goes into markup: arrays joined, nothing for null, undefined and false.
function part(value) {
  if (value === null || value === undefined || value === false) return '';
  if (isFragment(value)) return value.text;
  if (Array.isArray(value)) return value.map(part).join('');
  return escapeHtml(value);
}

// Whether markup that was inside a tag (or not) still is after `text`; values are escaped, so
// only the static text opens and closes tags.
function insideTag(text, before) {
  const open = text.lastIndexOf('<');
  const close = text.lastIndexOf('>');
  return open === close ? before : open > close;
}

export function html(strings, ...values) {
  let out = strings[0];
  let inTag = insideTag(strings[0], false);
  for (let i = 0; i < values.length; i++) {
    const value = part(values[i]);
    out += inTag && UNQUOTED_ATTRIBUTE.test(strings[i]) ? `"${value}"` : value;
    out += strings[i + 1];
    inTag = insideTag(strings[i + 1], inTag);
  }
  return new Fragment(out);
}

// The fragments with `separator` (text or a fragment) between them.
export function join(fragments, separator) {
  return fragments.map((fragment, i) => (i ? html`${separator}${fragment}` : html`${fragment}`));
}

// Anything but a fragment is shown as text.
export function render(element, fragment) {
  element.innerHTML = part(fragment);
}
