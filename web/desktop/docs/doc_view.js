// The document view (`docview`): one Markdown file of a docs root as a rendered page, with its own
// pictures on demand, web pictures held back, links followed inside the view, an outline, the
// source text, coloured code and the places the Docs panel's search found.
import { html, raw, render } from '../../shared/html.js';
import { headingIds, resolveDocImage, resolveDocLink, splitLinks } from '../../shared/model.js';
import { colourBlocks } from './code_colour.js';
import { findMarks } from './doc_find.js';
import {
  PICTURE_CACHE_LIMIT,
  anchorIds,
  fullPath,
  linkTitle,
  metaText,
  pushBack,
  remoteButtonText,
  remotePictureTitle,
  truncatedNote,
} from './doc_view_model.js';

const LAYOUT = html`<header class="dv-head">
  <button id="dvBack" type="button" class="icon-btn" title="Back to the document you came from (Alt+Left)" disabled>←</button>
  <span id="dvCrumb" class="dv-crumb"></span>
  <span id="dvFind" class="dv-find" hidden>
    <span id="dvFindN"></span>
    <button type="button" class="icon-btn" data-find="prev" title="Previous place (Shift+F3)">↑</button>
    <button type="button" class="icon-btn" data-find="next" title="Next place (F3)">↓</button>
    <button type="button" class="icon-btn" data-find="clear" title="Take the marks away">✕</button>
  </span>
  <span id="dvMeta" class="dv-meta muted small"></span>
  <span class="dv-tools">
    <button id="dvRemote" type="button" hidden title="This file shows pictures from the web. They are not fetched until you ask."></button>
    <span class="dv-outline-box">
      <button id="dvOutlineBtn" type="button" title="Jump to a heading" aria-haspopup="menu">Outline</button>
      <div id="dvOutline" class="menu dv-outline" role="menu" hidden></div>
    </span>
    <button id="dvSource" type="button" aria-pressed="false" title="The file's text as it is written">Source</button>
    <button id="dvEditor" type="button" title="Open this file in your editor">Open in editor</button>
    <button id="dvRefresh" type="button" class="icon-btn" title="Read the file again">⟳</button>
    <button id="dvClose" type="button">Close</button>
  </span>
</header>
<div id="dvScroll" class="dv-scroll" tabindex="-1">
  <div id="dvNote" class="dv-note" hidden></div>
  <article id="dvBody" class="dv-body"></article>
</div>`;

const NO_LINKS_INSIDE = 'a, code, pre';

// ctx: doc, win, call, log, close(), changed(), openUrl(url) (rejects with the error), openInEditor(path),
// rootName(root), timers.
export function createDocView(ctx) {
  const { doc, win } = ctx;
  const element = doc.getElementById('docview');
  render(element, LAYOUT);
  const $ = (id) => doc.getElementById(id);
  const scroller = $('dvScroll');
  const body = $('dvBody');
  const outlineMenu = $('dvOutline');

  let open = false;
  let current = null; // {root, path, scroll, find}
  let back = [];
  let lastModified = null;
  let source = false;
  let outline = [];
  let pictures = new Map(); // "<root>|<path>" -> promise of a data address
  let heldBack = []; // {label, url, alt}
  let watcher = null;
  let request = 0;
  const find = findMarks({ doc, body, scroller, bar: $('dvFind'), count: $('dvFindN') });

  // ---- preparing the page

  function pictureLabel(text, title, className) {
    const label = doc.createElement('span');
    label.className = `dv-pic ${className}`;
    label.textContent = text;
    label.title = title;
    return label;
  }

  function preparePictures(fragment, path) {
    heldBack = [];
    for (const img of [...fragment.querySelectorAll('img')]) {
      const target = resolveDocImage(path, img.getAttribute('src'));
      const alt = img.getAttribute('alt') ?? '';
      if (target.kind === 'local') {
        img.removeAttribute('src');
        img.dataset.local = target.path;
        img.classList.add('dv-waiting');
      } else if (target.kind === 'remote') {
        const label = pictureLabel(alt || 'picture', remotePictureTitle(target.url), 'dv-remote');
        label.dataset.url = target.url;
        img.replaceWith(label);
        heldBack.push({ label, url: target.url, alt });
      } else {
        img.replaceWith(pictureLabel(alt || 'picture', 'This picture cannot be shown.', 'dv-broken'));
      }
    }
  }

  function prepareHeadings(fragment) {
    const headings = [...fragment.querySelectorAll('h1, h2, h3, h4, h5, h6')];
    const ids = headingIds(headings.map((h) => h.textContent));
    outline = [];
    headings.forEach((heading, i) => {
      if (!heading.id) heading.id = `user-content-${ids[i]}`;
      const text = heading.textContent.trim();
      if (text) outline.push({ level: Number(heading.tagName.slice(1)), text, id: heading.id });
    });
  }

  function linkBareAddresses(fragment) {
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

  function wrapTables(fragment) {
    for (const table of fragment.querySelectorAll('table')) {
      const box = doc.createElement('div');
      box.className = 'dv-table';
      table.replaceWith(box);
      box.appendChild(table);
    }
  }

  // Parsed in an inert template, so nothing is fetched before the pictures are dealt with.
  // `sanitised`: the back end's HTML, made safe by its sanitiser.
  function prepare(sanitised, path) {
    const template = doc.createElement('template');
    render(template, raw(sanitised));
    const fragment = template.content;
    preparePictures(fragment, path);
    prepareHeadings(fragment);
    linkBareAddresses(fragment);
    titleLinks(fragment, path);
    wrapTables(fragment);
    return fragment;
  }

  // ---- pictures of the repository and of the web

  function loadPicture(img) {
    const key = `${current.root}|${img.dataset.local}`;
    if (pictures.size > PICTURE_CACHE_LIMIT) pictures = new Map();
    let pending = pictures.get(key);
    if (!pending) {
      pending = ctx.call('docs_image', { root: current.root, path: img.dataset.local });
      pictures.set(key, pending);
    }
    const seq = request;
    pending.then(
      (url) => {
        if (seq !== request) return;
        img.src = url;
        img.classList.remove('dv-waiting');
      },
      (error) => {
        pictures.delete(key);
        if (seq !== request) return;
        const path = img.dataset.local;
        img.replaceWith(pictureLabel(img.getAttribute('alt') || path, `${path}: ${error}`, 'dv-broken'));
      },
    );
  }

  function watchPictures() {
    watcher?.disconnect();
    watcher = null;
    const waiting = [...body.querySelectorAll('img[data-local]')];
    if (waiting.length === 0) return;
    if (typeof win.IntersectionObserver !== 'function') {
      waiting.forEach(loadPicture);
      return;
    }
    watcher = new win.IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          watcher.unobserve(entry.target);
          loadPicture(entry.target);
        }
      },
      { root: scroller, rootMargin: '800px 0px' },
    );
    waiting.forEach((img) => watcher.observe(img));
  }

  function showRemoteButton() {
    const button = $('dvRemote');
    button.hidden = heldBack.length === 0;
    button.textContent = remoteButtonText(heldBack.length);
  }

  function loadRemotePictures() {
    for (const { label, url, alt } of heldBack) {
      const img = doc.createElement('img');
      img.alt = alt;
      img.src = url;
      label.replaceWith(img);
    }
    heldBack = [];
    showRemoteButton();
  }

  // ---- drawing

  function drawCrumb() {
    const crumb = $('dvCrumb');
    const parts = current.path.split('/');
    crumb.title = fullPath(current.root, current.path);
    const steps = parts.map((part, i) => html`<span class="sep">/</span><span class="${i === parts.length - 1 ? 'dv-file' : ''}">${part}</span>`);
    render(crumb, html`<b>${ctx.rootName(current.root)}</b>${steps}`);
  }

  function drawOutline() {
    if (outline.length === 0) {
      render(outlineMenu, html`<div class="muted small dv-outline-none">This file has no headings.</div>`);
      return;
    }
    const top = Math.min(...outline.map((item) => item.level));
    render(
      outlineMenu,
      outline.map((item, i) => html`<button type="button" role="menuitem" data-outline="${i}" style="--depth:${item.level - top}">${item.text}</button>`),
    );
  }

  function showRendered(answer) {
    body.classList.remove('dv-source');
    body.replaceChildren(prepare(answer.html, current.path));
    const note = $('dvNote');
    note.hidden = !answer.truncated;
    note.textContent = answer.truncated ? truncatedNote(answer.size) : '';
    const meta = $('dvMeta');
    meta.textContent = metaText(answer.size, answer.modified_ms, Date.now());
    meta.title = new Date(answer.modified_ms).toLocaleString();
    showRemoteButton();
    watchPictures();
    const seq = request;
    colourBlocks({
      blocks: [...body.querySelectorAll('pre > code[class*="language-"]')],
      isCurrent: () => seq === request,
      afterSlice: (blocks) => find.remark(blocks),
      log: ctx.log,
      timers: ctx.timers,
    });
  }

  function showSource(text) {
    outline = [];
    heldBack = [];
    showRemoteButton();
    const pre = doc.createElement('pre');
    pre.textContent = text;
    body.classList.add('dv-source');
    body.replaceChildren(pre);
    $('dvNote').hidden = true;
  }

  function scrollToAnchor(anchor) {
    if (!anchor) {
      scroller.scrollTop = 0;
      return;
    }
    for (const id of anchorIds(anchor)) {
      const target = doc.getElementById(id);
      if (target && body.contains(target)) {
        scroller.scrollTop += target.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
        return;
      }
    }
  }

  function showFailure(error) {
    outline = [];
    heldBack = [];
    showRemoteButton();
    $('dvMeta').textContent = '';
    $('dvNote').hidden = true;
    find.clear();
    body.replaceChildren();
    const line = doc.createElement('p');
    line.className = 'dv-error';
    line.textContent = `This file cannot be shown: ${error}`;
    body.appendChild(line);
  }

  // options: {hash, scroll, markFind, onlyIfChanged}
  async function load({ hash = null, scroll = 0, markFind = false, onlyIfChanged = false } = {}) {
    const seq = ++request;
    const doc_ = current;
    if (!onlyIfChanged) {
      drawCrumb();
      outlineMenu.hidden = true;
      ctx.changed();
    }
    try {
      if (source) {
        const text = await ctx.call('docs_source', { root: doc_.root, path: doc_.path });
        if (seq !== request) return;
        showSource(text);
      } else {
        const answer = await ctx.call('docs_render', { root: doc_.root, path: doc_.path });
        if (seq !== request) return;
        if (onlyIfChanged && answer.modified_ms === lastModified) return;
        lastModified = answer.modified_ms;
        if (onlyIfChanged) pictures = new Map();
        showRendered(answer);
      }
      if (hash) scrollToAnchor(hash);
      else scroller.scrollTop = scroll;
      if (markFind && doc_.find) find.start(doc_.find);
      else find.refresh();
      if (!onlyIfChanged) scroller.focus({ preventScroll: true });
    } catch (error) {
      if (seq !== request) return;
      showFailure(error);
    }
    $('dvBack').disabled = back.length === 0;
  }

  // ---- operations

  function openDoc(root, path, hash = null, findArg = null) {
    if (open && current) {
      current.scroll = scroller.scrollTop;
      back = pushBack(back, current);
    }
    current = { root, path, scroll: 0, find: findArg ?? null };
    source = false;
    $('dvSource').setAttribute('aria-pressed', 'false');
    lastModified = null;
    open = true;
    element.hidden = false;
    find.clear();
    load({ hash, markFind: Boolean(findArg) });
  }

  function goBack() {
    const previous = back.pop();
    if (!previous) return;
    current = previous;
    lastModified = null;
    find.clear();
    load({ scroll: previous.scroll });
  }

  function hide() {
    request++;
    open = false;
    element.hidden = true;
    watcher?.disconnect();
    watcher = null;
    back = [];
    pictures = new Map();
    heldBack = [];
    current = null;
    find.clear();
    body.replaceChildren();
    outlineMenu.hidden = true;
    ctx.changed();
  }

  function followLink(link) {
    const target = resolveDocLink(current.path, link.getAttribute('href'));
    if (target.kind === 'anchor') scrollToAnchor(target.hash);
    else if (target.kind === 'external') ctx.openUrl(target.url);
    else if (target.kind === 'doc') openDoc(current.root, target.path, target.hash || null);
    else if (target.kind === 'file') ctx.openInEditor(fullPath(current.root, target.path));
  }

  // ---- wiring

  body.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const link = target?.closest('a');
    if (link) {
      event.preventDefault();
      followLink(link);
      return;
    }
    const remote = target?.closest('.dv-remote');
    if (remote) ctx.openUrl(remote.dataset.url);
  });
  body.addEventListener('auxclick', (event) => {
    if (event.target instanceof Element && event.target.closest('a')) event.preventDefault();
  });
  $('dvBack').addEventListener('click', goBack);
  $('dvRemote').addEventListener('click', loadRemotePictures);
  $('dvOutlineBtn').addEventListener('click', (event) => {
    event.stopPropagation();
    drawOutline();
    outlineMenu.hidden = !outlineMenu.hidden;
  });
  outlineMenu.addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest('[data-outline]') : null;
    if (!item) return;
    outlineMenu.hidden = true;
    const heading = doc.getElementById(outline[Number(item.dataset.outline)]?.id);
    if (heading) scroller.scrollTop += heading.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  });
  doc.addEventListener('click', (event) => {
    if (!outlineMenu.hidden && !(event.target instanceof Element && event.target.closest('.dv-outline-box'))) outlineMenu.hidden = true;
  });
  $('dvSource').addEventListener('click', () => {
    source = !source;
    $('dvSource').setAttribute('aria-pressed', String(source));
    load({ scroll: scroller.scrollTop });
  });
  $('dvEditor').addEventListener('click', () => current && ctx.openInEditor(fullPath(current.root, current.path)));
  $('dvRefresh').addEventListener('click', () => {
    pictures = new Map();
    load({ scroll: scroller.scrollTop });
  });
  $('dvClose').addEventListener('click', () => ctx.close());
  $('dvFind').addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-find]') : null;
    if (button?.dataset.find === 'prev') find.step(-1);
    else if (button?.dataset.find === 'next') find.step(1);
    else if (button?.dataset.find === 'clear') find.clear();
  });
  win.addEventListener(
    'keydown',
    (event) => {
      if (!open || doc.querySelector('dialog[open]')) return;
      if (event.key === 'Escape' && !outlineMenu.hidden) {
        event.preventDefault();
        outlineMenu.hidden = true;
      } else if (event.key === 'ArrowLeft' && event.altKey && !event.ctrlKey && !event.shiftKey) {
        event.preventDefault();
        goBack();
      } else if (event.key === 'F3' && find.active()) {
        event.preventDefault();
        find.step(event.shiftKey ? -1 : 1);
      }
    },
    true,
  );

  return {
    open: openDoc,
    hide,
    isOpen: () => open,
    get current() {
      return open && current ? { root: current.root, path: current.path } : null;
    },
    reloadIfChanged() {
      if (open && current && !source) load({ scroll: scroller.scrollTop, onlyIfChanged: true });
    },
  };
}
