// The one way the pages write HTML. `html` escapes every value it interpolates and quotes every
// attribute value that holds one, so outside text can never become markup or another attribute,
// and no value makes an address attribute run a script; among a tag's names (`<${tag}`,
// `<a ${attributes}>`) it takes only fragments, and a template with a value where no escaping
// helps (an event handler, `srcdoc`, `style`: html_places.js) is refused. `raw` marks markup that is
// safe already (the sanitiser's output, a fragment of our own); `render` puts a fragment into an
// element.
//
// A style that follows a value is a rule of the style sheet reading a custom property, which
// `render` sets from the element's `data-vars` (`data-vars="--depth:${depth}"`, pairs split by
// ";"): a custom property holds a value whole, so no value adds a declaration of its own.
import { NameSlot, templatePlaces } from './html_places.js';

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
// A script address as a browser reads it: tabs and line breaks dropped anywhere, controls and
// blanks before it skipped, the scheme in any case.
const ADDRESS_IGNORED = /[\t\n\r]/g;
const SCRIPT_ADDRESS = /^[\0-\x20]*javascript:/i;
// What an address attribute gets in place of a script address: an address that leads nowhere.
const REFUSED_ADDRESS = 'about:invalid';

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

// A value as it goes into markup (`escape` = escapeHtml) or as the page reads it (`escape` =
// String): arrays joined, nothing for null, undefined and false, fragments as they are.
function part(value, escape = escapeHtml) {
  if (value === null || value === undefined || value === false) return '';
  if (isFragment(value)) return value.text;
  if (Array.isArray(value)) return value.map((item) => part(item, escape)).join('');
  return escape(value);
}

// A value among a tag's names: markup of ours, or nothing.
function nameMarkup(value) {
  if (value === null || value === undefined || value === false || value === '' || isFragment(value)) return part(value);
  if (Array.isArray(value)) return value.map(nameMarkup).join('');
  throw new TypeError(`html: only a fragment (html\`\` or raw()) may stand among a tag's names, not ${JSON.stringify(String(value))}`);
}

function runsScript(address) {
  return SCRIPT_ADDRESS.test(address.replace(ADDRESS_IGNORED, ''));
}

// An attribute value that holds values: checked whole where it is an address, always quoted.
function attributeValue(place, values) {
  let markup = '';
  let read = '';
  for (const piece of place.pieces) {
    markup += typeof piece === 'string' ? piece : part(values[piece]);
    read += typeof piece === 'string' ? piece : part(values[piece], String);
  }
  if (place.address && runsScript(read)) markup = REFUSED_ADDRESS;
  return place.quote ? markup : `"${markup}"`;
}

export function html(strings, ...values) {
  let out = '';
  for (const place of templatePlaces(strings)) {
    if (typeof place === 'string') out += place;
    else if (typeof place === 'number') out += part(values[place]);
    else if (place instanceof NameSlot) out += nameMarkup(values[place.index]);
    else out += attributeValue(place, values);
  }
  return new Fragment(out);
}

// The fragments with `separator` (text or a fragment) between them.
export function join(fragments, separator) {
  return fragments.map((fragment, i) => (i ? html`${separator}${fragment}` : html`${fragment}`));
}

function setVars(element) {
  for (const pair of element.dataset.vars.split(';')) {
    const colon = pair.indexOf(':');
    const name = pair.slice(0, colon).trim();
    if (colon > 0 && name.startsWith('--')) element.style.setProperty(name, pair.slice(colon + 1).trim());
  }
}

// Anything but a fragment is shown as text.
export function render(element, fragment) {
  const markup = part(fragment);
  element.innerHTML = markup;
  if (markup.includes('data-vars')) for (const styled of element.querySelectorAll('[data-vars]')) setVars(styled);
}
