// The document view (`docview`): one Markdown file of a docs root as a rendered page, with its own
// pictures on demand, web pictures held back, links followed inside the view, an outline, the
// source text, coloured code and the places the Docs panel's search found.
import { html, render } from '../../shared/html.js';
import { resolveDocLink } from '../../shared/model.js';
import { colourBlocks } from './code_colour.js';
import { findMarks } from './doc_find.js';
import { pictureLabel, prepareDocument } from './doc_prepare.js';
import { PICTURE_CACHE_LIMIT, anchorIds, fullPath, metaText, pushBack, remoteButtonText, truncatedNote } from './doc_view_model.js';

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

// The document's pictures: the repository's loaded as they come near, the web's on request.
function createPictures(dv, { ctx, doc, win, body, scroller, $ }) {
  function load(img) {
    const key = `${dv.current.root}|${img.dataset.local}`;
    if (dv.pictures.size > PICTURE_CACHE_LIMIT) dv.pictures = new Map();
    let pending = dv.pictures.get(key);
    if (!pending) {
      pending = ctx.call('docs_image', { root: dv.current.root, path: img.dataset.local });
      dv.pictures.set(key, pending);
    }
    const seq = dv.request;
    pending.then(
      (url) => {
        if (seq !== dv.request) return;
        img.src = url;
        img.classList.remove('dv-waiting');
      },
      (error) => {
        dv.pictures.delete(key);
        if (seq !== dv.request) return;
        const path = img.dataset.local;
        img.replaceWith(pictureLabel(doc, img.getAttribute('alt') || path, `${path}: ${error}`, 'dv-broken'));
      },
    );
  }

  function stopWatching() {
    dv.watcher?.disconnect();
    dv.watcher = null;
  }

  function watch() {
    stopWatching();
    const waiting = [...body.querySelectorAll('img[data-local]')];
    if (waiting.length === 0) return;
    if (typeof win.IntersectionObserver !== 'function') {
      waiting.forEach(load);
      return;
    }
    dv.watcher = new win.IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          dv.watcher.unobserve(entry.target);
          load(entry.target);
        }
      },
      { root: scroller, rootMargin: '800px 0px' },
    );
    waiting.forEach((img) => dv.watcher.observe(img));
  }

  function showRemoteButton() {
    const button = $('dvRemote');
    button.hidden = dv.heldBack.length === 0;
    button.textContent = remoteButtonText(dv.heldBack.length);
  }

  function loadRemote() {
    for (const { label, url, alt } of dv.heldBack) {
      const img = doc.createElement('img');
      img.alt = alt;
      img.src = url;
      label.replaceWith(img);
    }
    dv.heldBack = [];
    showRemoteButton();
  }

  return { watch, stopWatching, showRemoteButton, loadRemote };
}

// Showing the document: rendered, as its source, or the reason it cannot be shown; its crumb, outline
// and the place to scroll to.
function createShowing(dv, parts) {
  const { ctx, doc, body, scroller, outlineMenu, $, pictures, find } = parts;

  function drawCrumb() {
    const crumb = $('dvCrumb');
    const steps = dv.current.path.split('/');
    crumb.title = fullPath(dv.current.root, dv.current.path);
    const shown = steps.map((step, i) => html`<span class="sep">/</span><span class="${i === steps.length - 1 ? 'dv-file' : ''}">${step}</span>`);
    render(crumb, html`<b>${ctx.rootName(dv.current.root)}</b>${shown}`);
  }

  function drawOutline() {
    if (dv.outline.length === 0) {
      render(outlineMenu, html`<div class="muted small dv-outline-none">This file has no headings.</div>`);
      return;
    }
    const top = Math.min(...dv.outline.map((item) => item.level));
    render(
      outlineMenu,
      dv.outline.map((item, i) => html`<button type="button" role="menuitem" data-outline="${i}" data-vars="--depth:${item.level - top}">${item.text}</button>`),
    );
  }

  function showRendered(answer) {
    body.classList.remove('dv-source');
    const prepared = prepareDocument(doc, answer.html, dv.current.path);
    Object.assign(dv, { outline: prepared.outline, heldBack: prepared.heldBack });
    body.replaceChildren(prepared.fragment);
    const note = $('dvNote');
    note.hidden = !answer.truncated;
    note.textContent = answer.truncated ? truncatedNote(answer.size) : '';
    const meta = $('dvMeta');
    meta.textContent = metaText(answer.size, answer.modified_ms, Date.now());
    meta.title = new Date(answer.modified_ms).toLocaleString();
    pictures.showRemoteButton();
    pictures.watch();
    const seq = dv.request;
    colourBlocks({
      blocks: [...body.querySelectorAll('pre > code[class*="language-"]')],
      isCurrent: () => seq === dv.request,
      afterSlice: (blocks) => find.remark(blocks),
      log: ctx.log,
      timers: ctx.timers,
    });
  }

  function showSource(text) {
    Object.assign(dv, { outline: [], heldBack: [] });
    pictures.showRemoteButton();
    const pre = doc.createElement('pre');
    pre.textContent = text;
    body.classList.add('dv-source');
    body.replaceChildren(pre);
    $('dvNote').hidden = true;
  }

  function showFailure(error) {
    Object.assign(dv, { outline: [], heldBack: [] });
    pictures.showRemoteButton();
    $('dvMeta').textContent = '';
    $('dvNote').hidden = true;
    find.clear();
    body.replaceChildren();
    const line = doc.createElement('p');
    line.className = 'dv-error';
    line.textContent = `This file cannot be shown: ${error}`;
    body.appendChild(line);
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

  // options: {hash, scroll, markFind, onlyIfChanged}
  async function load({ hash = null, scroll = 0, markFind = false, onlyIfChanged = false } = {}) {
    const seq = ++dv.request;
    const shown = dv.current;
    if (!onlyIfChanged) {
      drawCrumb();
      outlineMenu.hidden = true;
      ctx.changed();
    }
    try {
      if (dv.source) {
        const text = await ctx.call('docs_source', { root: shown.root, path: shown.path });
        if (seq !== dv.request) return;
        showSource(text);
      } else {
        const answer = await ctx.call('docs_render', { root: shown.root, path: shown.path });
        if (seq !== dv.request) return;
        if (onlyIfChanged && answer.modified_ms === dv.lastModified) return;
        dv.lastModified = answer.modified_ms;
        if (onlyIfChanged) dv.pictures = new Map();
        showRendered(answer);
      }
      if (hash) scrollToAnchor(hash);
      else scroller.scrollTop = scroll;
      if (markFind && shown.find) find.start(shown.find);
      else find.refresh();
      if (!onlyIfChanged) scroller.focus({ preventScroll: true });
    } catch (error) {
      if (seq !== dv.request) return;
      showFailure(error);
    }
    $('dvBack').disabled = dv.back.length === 0;
  }

  return { load, drawOutline, scrollToAnchor };
}

// ctx: doc, win, call, log, close(), changed(), openUrl(url) (rejects with the error), openInEditor(path),
// rootName(root), timers.
export function createDocView(ctx) {
  const { doc, win } = ctx;
  const element = doc.getElementById('docview');
  render(element, LAYOUT);
  const $ = (id) => doc.getElementById(id);
  const body = $('dvBody');
  const scroller = $('dvScroll');
  const outlineMenu = $('dvOutline');
  // current: {root, path, scroll, find}; pictures: "<root>|<path>" -> promise of a data address;
  // heldBack: [{label, url, alt}].
  const dv = { open: false, current: null, back: [], lastModified: null, source: false, outline: [], pictures: new Map(), heldBack: [], watcher: null, request: 0 };
  const find = findMarks({ doc, body, scroller, bar: $('dvFind'), count: $('dvFindN') });
  const parts = { ctx, doc, win, body, scroller, outlineMenu, $, find };
  parts.pictures = createPictures(dv, parts);
  const showing = createShowing(dv, parts);
  const { load, scrollToAnchor } = showing;

  function openDoc(root, path, hash = null, findArg = null) {
    if (dv.open && dv.current) {
      dv.current.scroll = scroller.scrollTop;
      dv.back = pushBack(dv.back, dv.current);
    }
    Object.assign(dv, { current: { root, path, scroll: 0, find: findArg ?? null }, source: false, lastModified: null, open: true });
    $('dvSource').setAttribute('aria-pressed', 'false');
    element.hidden = false;
    find.clear();
    load({ hash, markFind: Boolean(findArg) });
  }

  function goBack() {
    const previous = dv.back.pop();
    if (!previous) return;
    Object.assign(dv, { current: previous, lastModified: null });
    find.clear();
    load({ scroll: previous.scroll });
  }

  function hide() {
    dv.request++;
    dv.open = false;
    element.hidden = true;
    parts.pictures.stopWatching();
    Object.assign(dv, { back: [], pictures: new Map(), heldBack: [], current: null });
    find.clear();
    body.replaceChildren();
    outlineMenu.hidden = true;
    ctx.changed();
  }

  function followLink(link) {
    const { current } = dv;
    const target = resolveDocLink(current.path, link.getAttribute('href'));
    if (target.kind === 'anchor') scrollToAnchor(target.hash);
    else if (target.kind === 'external') ctx.openUrl(target.url);
    else if (target.kind === 'doc') openDoc(current.root, target.path, target.hash || null);
    else if (target.kind === 'file') ctx.openInEditor(fullPath(current.root, target.path));
  }

  wireDocView(dv, parts, { showing, goBack, followLink });

  // A burst of finished turns rereads the document once at a time: the asks that come meanwhile make
  // one more read after it. null: no read; false: one under way; true: another is due after it.
  let rereading = null;
  // Every finished turn asks: answered at once, with no promise, unless a read is due.
  function reloadIfChanged() {
    if (rereading !== null) rereading = true;
    else if (dv.open && dv.current && !dv.source) reread();
  }
  async function reread() {
    try {
      do {
        rereading = false;
        if (!dv.open || !dv.current || dv.source) break;
        await load({ scroll: scroller.scrollTop, onlyIfChanged: true });
      } while (rereading);
    } finally {
      rereading = null;
    }
  }

  return {
    open: openDoc,
    hide,
    isOpen: () => dv.open,
    get current() {
      return dv.open && dv.current ? { root: dv.current.root, path: dv.current.path } : null;
    },
    reloadIfChanged,
  };
}

// The view's events: links and held-back pictures in the page, the head's buttons, the outline,
// the find bar and the keys.
function wireDocView(dv, { ctx, doc, win, body, scroller, outlineMenu, $, find, pictures }, { showing, goBack, followLink }) {
  const { load } = showing;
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
  $('dvRemote').addEventListener('click', pictures.loadRemote);
  $('dvOutlineBtn').addEventListener('click', (event) => {
    event.stopPropagation();
    showing.drawOutline();
    outlineMenu.hidden = !outlineMenu.hidden;
  });
  outlineMenu.addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest('[data-outline]') : null;
    if (!item) return;
    outlineMenu.hidden = true;
    const heading = doc.getElementById(dv.outline[Number(item.dataset.outline)]?.id);
    if (heading) scroller.scrollTop += heading.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  });
  doc.addEventListener('click', (event) => {
    if (!outlineMenu.hidden && !(event.target instanceof Element && event.target.closest('.dv-outline-box'))) outlineMenu.hidden = true;
  });
  $('dvSource').addEventListener('click', () => {
    dv.source = !dv.source;
    $('dvSource').setAttribute('aria-pressed', String(dv.source));
    load({ scroll: scroller.scrollTop });
  });
  $('dvEditor').addEventListener('click', () => dv.current && ctx.openInEditor(fullPath(dv.current.root, dv.current.path)));
  $('dvRefresh').addEventListener('click', () => {
    dv.pictures = new Map();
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
      if (!dv.open || doc.querySelector('dialog[open]')) return;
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
}
