// A rendered document made ready for the document view: its pictures, headings, bare addresses,
// link titles and tables, in an inert template so that nothing is fetched before the pictures are
// dealt with.
import { raw, render } from '../../shared/html.js';
import { headingIds, resolveDocImage, resolveDocLink, splitLinks } from '../../shared/model.js';
import { linkTitle, remotePictureTitle } from './doc_view_model.js';

const NO_LINKS_INSIDE = 'a, code, pre';

export function pictureLabel(doc, text, title, className) {
  const label = doc.createElement('span');
  label.className = `dv-pic ${className}`;
  label.textContent = text;
  label.title = title;
  return label;
}

// The repository's pictures wait for their turn; pictures of the web are held back as labels.
function preparePictures(doc, fragment, path) {
  const heldBack = [];
  for (const img of [...fragment.querySelectorAll('img')]) {
    const target = resolveDocImage(path, img.getAttribute('src'));
    const alt = img.getAttribute('alt') ?? '';
    if (target.kind === 'local') {
      img.removeAttribute('src');
      img.dataset.local = target.path;
      img.classList.add('dv-waiting');
    } else if (target.kind === 'remote') {
      const label = pictureLabel(doc, alt || 'picture', remotePictureTitle(target.url), 'dv-remote');
      label.dataset.url = target.url;
      img.replaceWith(label);
      heldBack.push({ label, url: target.url, alt });
    } else {
      img.replaceWith(pictureLabel(doc, alt || 'picture', 'This picture cannot be shown.', 'dv-broken'));
    }
  }
  return heldBack;
}

// The headings get ids to jump to; the outline lists them.
function prepareHeadings(fragment) {
  const headings = [...fragment.querySelectorAll('h1, h2, h3, h4, h5, h6')];
  const ids = headingIds(headings.map((h) => h.textContent));
  const outline = [];
  headings.forEach((heading, i) => {
    if (!heading.id) heading.id = `user-content-${ids[i]}`;
    const text = heading.textContent.trim();
    if (text) outline.push({ level: Number(heading.tagName.slice(1)), text, id: heading.id });
  });
  return outline;
}

function linkBareAddresses(doc, fragment) {
  const walker = doc.createTreeWalker(fragment, 4 /* text */);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement?.closest(NO_LINKS_INSIDE) && /https?:\/\//.test(node.data)) texts.push(node);
  }
  for (const node of texts) {
    const parts = splitLinks(node.data);
    if (!parts.some((part) => typeof part !== 'string')) continue;
    node.replaceWith(
      ...parts.map((part) => {
        if (typeof part === 'string') return doc.createTextNode(part);
        const link = doc.createElement('a');
        link.href = part.url;
        link.textContent = part.url;
        return link;
      }),
    );
  }
}

function titleLinks(fragment, path) {
  for (const link of fragment.querySelectorAll('a')) {
    const target = resolveDocLink(path, link.getAttribute('href'));
    if (target.kind === 'none') link.classList.add('dead');
    const title = linkTitle(target);
    if (title && !link.title) link.title = title;
  }
}

function wrapTables(doc, fragment) {
  for (const table of fragment.querySelectorAll('table')) {
    const box = doc.createElement('div');
    box.className = 'dv-table';
    table.replaceWith(box);
    box.appendChild(table);
  }
}

// `sanitised`: the back end's HTML, made safe by its sanitiser; `path` the document's own.
// Answers { fragment, outline: [{level, text, id}], heldBack: [{label, url, alt}] }.
export function prepareDocument(doc, sanitised, path) {
  const template = doc.createElement('template');
  render(template, raw(sanitised));
  const fragment = template.content;
  const heldBack = preparePictures(doc, fragment, path);
  const outline = prepareHeadings(fragment);
  linkBareAddresses(doc, fragment);
  titleLinks(fragment, path);
  wrapTables(doc, fragment);
  return { fragment, outline, heldBack };
}
