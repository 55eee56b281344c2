// #/more/docs: the Markdown files of the sessions' repositories; #/more/doc/{root}/{path}: one of them.
import { baseName, dayAndTime, dirName, resolveDocImage, resolveDocLink } from '../shared/model.js';
import { h, place } from './dom.js';
import { routeHash } from './routes.js';

const SHOWN = 12;
const PICTURES_HELD = 40;

export function queryWords(query) {
  return String(query ?? '').toLowerCase().split(/\s+/).filter(Boolean);
}

export function matchesWords(text, words) {
  const lower = String(text ?? '').toLowerCase();
  return words.every((word) => lower.includes(word));
}

export function docsView(route, app) {
  let query = '';
  let timer = null;
  const opened = new Set();
  const results = h('div');
  const field = h('input', {
    class: 'search',
    type: 'search',
    placeholder: 'Search names and text',
    'aria-label': 'Search names and text',
    oninput: () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        query = field.value;
        drawResults();
      }, 350);
    },
  });
  let signature = '';

  function drawResults(force = true) {
    const docs = app.read('docs', {}, 'the documents');
    const words = queryWords(query);
    const searching = query.trim().length >= 2;
    const search = searching ? app.read('doc_search', { query: query.trim() }, 'the text') : null;
    const sig = JSON.stringify([docs.data, docs.node?.textContent, query, search?.data, search?.node?.textContent, [...opened]]);
    if (!force && sig === signature) return;
    signature = sig;
    if (!docs.data) return results.replaceChildren(docs.node);
    const folders = Array.isArray(docs.data) ? docs.data : [];
    const nodes = [];
    let any = false;
    for (const folder of folders) {
      const files = (folder.files ?? []).filter((file) => matchesWords(file.path, words));
      if (files.length === 0) continue;
      any = true;
      nodes.push(h('h2', { class: 'group', text: `${folder.name} (${files.length}${folder.truncated ? '+' : ''})` }));
      const all = words.length > 0 || opened.has(folder.root);
      for (const file of all ? files : files.slice(0, SHOWN))
        nodes.push(h('a', { class: 'row', href: routeHash('more', 'doc', folder.root, file.path) }, h('span', { class: 'row-main' }, h('span', { class: 'row-name', text: file.path }))));
      if (!all && files.length > SHOWN)
        nodes.push(h('button', { type: 'button', class: 'btn link more', text: `Show all ${files.length}`, onclick: () => (opened.add(folder.root), drawResults()) }));
    }
    if (!any) {
      let text = 'No session is open on the computer, so there is no repository to list.';
      if (words.length) text = "No file's name matches.";
      else if (folders.length) text = 'No Markdown file in these folders.';
      nodes.push(h('p', { class: 'empty', text }));
    }
    if (searching) {
      nodes.push(h('h2', { class: 'group', text: 'In the text' }));
      if (!search.data) nodes.push(search.node);
      else {
        const hits = search.data.files ?? [];
        if (hits.length === 0) nodes.push(h('p', { class: 'note', text: 'Nothing found in the text.' }));
        for (const file of hits) {
          const places = file.total > (file.hits ?? []).length ? ` · ${file.total} places` : '';
          nodes.push(h('a', { class: 'row', href: routeHash('more', 'doc', file.root, file.path) },
            h('span', { class: 'row-main' },
              h('span', { class: 'row-name', text: file.path }),
              h('span', { class: 'row-place', text: `${file.name}${places}` }),
              (file.hits ?? []).slice(0, 2).map((hit) => h('span', { class: 'row-line', text: hit.snippet || hit.text || '' })))));
        }
      }
    }
    results.replaceChildren(...nodes);
  }

  return {
    draw() {
      app.topBar({ back: '#/more', backLabel: 'Back to More', title: 'Docs', sub: 'Markdown files of your sessions\' repositories' });
      drawResults(false);
      place(app.frame.body, field, results);
      place(app.frame.bottom, app.tabBar());
    },
    leave() {
      clearTimeout(timer);
    },
  };
}

// Pictures read for documents, held for the page's life under root and path.
const pictures = new Map();

function pictureLabel(text) {
  return h('span', { class: 'label-pic', text });
}

function isOutsideAddress(href) {
  return /^\/\//.test(href) || /^https?:/i.test(href);
}

export function docView(route, app) {
  const { root, path } = route;
  let shownHtml = null;
  const content = h('div', { class: 'doc' });

  function readPicture(img, target) {
    const key = `${root}\n${target}`;
    const alt = img.getAttribute('alt') || '';
    if (pictures.has(key)) {
      img.src = pictures.get(key);
      return;
    }
    if (pictures.size > PICTURES_HELD) pictures.clear();
    app.call('doc_image', { root, path: target }).then(
      (answer) => {
        if (typeof answer?.uri !== 'string' || !/^data:image\//.test(answer.uri)) throw new Error('not a picture');
        pictures.set(key, answer.uri);
        img.src = answer.uri;
      },
      () => img.replaceWith(pictureLabel(alt || target)),
    ).catch(() => img.replaceWith(pictureLabel(alt || target)));
  }

  // The computer's HTML is parsed into an inert document first, so that no picture is fetched before
  // its address has been looked at.
  function documentNodes(html) {
    const parsed = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
    const body = parsed.body;
    const pending = [];
    for (const img of [...body.querySelectorAll('img')]) {
      const src = img.getAttribute('src') ?? '';
      img.removeAttribute('src');
      img.removeAttribute('srcset');
      const resolved = resolveDocImage(path, src);
      if (resolved.kind === 'local') pending.push([img, resolved.path]);
      else img.replaceWith(parsed.createTextNode(''), Object.assign(parsed.createElement('span'), { className: 'label-pic', textContent: img.getAttribute('alt') || 'picture' }));
    }
    for (const source of [...body.querySelectorAll('source, video, audio, iframe, object, embed')]) source.remove();
    for (const a of body.querySelectorAll('a[href]')) {
      if (isOutsideAddress(a.getAttribute('href'))) {
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
      }
    }
    const box = h('div', { class: 'rich' });
    box.append(...[...body.childNodes].map((node) => document.importNode(node, true)));
    const imported = [...box.querySelectorAll('img')];
    const originals = [...body.querySelectorAll('img')];
    for (const [img, target] of pending) readPicture(imported[originals.indexOf(img)], target);
    return box;
  }

  content.addEventListener('click', (event) => {
    const a = event.target.closest?.('a[href]');
    if (!a) return;
    const href = a.getAttribute('href');
    if (isOutsideAddress(href)) return; // a new tab, without referrer
    event.preventDefault();
    const link = resolveDocLink(path, href);
    if (link.kind === 'anchor') document.getElementById(link.hash)?.scrollIntoView();
    else if (link.kind === 'doc') app.go(routeHash('more', 'doc', root, link.path));
  });

  return {
    draw() {
      const read = app.read('doc', { root, path }, 'the document');
      const docs = app.cache.read('docs', {});
      const folder = (Array.isArray(docs.data) ? docs.data : []).find((f) => f.root === root);
      app.topBar({
        back: '#/more/docs',
        backLabel: 'Back to Docs',
        title: baseName(path),
        sub: [folder?.name ?? baseName(root), dirName(path)].filter(Boolean).join(' / '),
      });
      place(app.frame.bottom, app.tabBar());
      if (!read.data) {
        shownHtml = null;
        return place(app.frame.body, read.node);
      }
      if (read.data.html !== shownHtml) {
        shownHtml = read.data.html;
        content.replaceChildren(
          read.data.truncated ? h('p', { class: 'note', text: 'This file is very long: its start is shown.' }) : '',
          documentNodes(read.data.html ?? ''),
          read.data.modified_ms ? h('p', { class: 'note', text: `Changed ${dayAndTime(read.data.modified_ms)}.` }) : '',
        );
      }
      place(app.frame.body, read.node && read.node.className === 'error' ? read.node : null, content);
    },
  };
}
