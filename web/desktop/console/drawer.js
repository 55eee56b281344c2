// The details drawer beside the console: the session's tasks, subagents, last turn and images.
import { el, region, dialog } from '../core/dom.js';
import { drawerContent } from './drawer_model.js';

const MEDIA_LIMIT = 8;

// ctx: invoke, model, ui(), activeId(), saveSoon(), refit(), refreshDigest(id), showNote(text, kind, ms),
// settings(), openCode(root, relPath), log(level, msg)
export function createDrawer(ctx) {
  const box = region('inspector');
  const images = new Map();

  function isOpen() {
    return Boolean(ctx.ui().inspector);
  }

  function toggle() {
    ctx.ui().inspector = !isOpen();
    const id = ctx.activeId();
    if (isOpen() && id) ctx.refreshDigest?.(id, 0);
    render();
    ctx.refit();
    ctx.saveSoon();
  }

  function render() {
    box.hidden = !isOpen();
    if (!isOpen()) return;
    const session = ctx.model.get(ctx.activeId()) ?? null;
    const digest = session ? (ctx.model.memo(session.id).digest ?? null) : null;
    const content = drawerContent({ session, digest, working: session?.status === 'working', now: Date.now() });
    if (content.message) {
      box.replaceChildren(el('div', { class: 'tb-muted', text: content.message }));
      return;
    }
    box.replaceChildren(...content.sections.map((section) => drawSection(section, session, digest)));
  }

  function drawSection(section, session, digest) {
    const parts = [el('h4', { text: section.title })];
    if (section.kind === 'tasks') {
      parts.push(el('div', { text: section.head }));
      const bar = el('div', { class: 'tb-bar' }, el('div'));
      bar.firstChild.style.width = `${Math.round(section.bar * 100)}%`;
      parts.push(bar, ...section.items.map((item) => el('div', { class: `tb-item ${item.status ?? ''}`, text: item.text })));
    } else if (section.kind === 'agents') {
      parts.push(el('div', { class: 'tb-muted', text: section.head }));
      for (const item of section.items) {
        parts.push(el('div', { class: 'tb-item' }, el('div', { text: item.text }), el('div', { class: 'tb-muted', text: item.detail })));
      }
    } else if (section.kind === 'walk') {
      parts.push(el('div', { class: 'tb-muted', text: section.head }));
      if (section.prompt) parts.push(el('div', { class: 'tb-item', text: section.prompt }));
      if (section.tests) parts.push(el('div', { class: 'tb-muted', text: section.tests }));
      parts.push(el('h4', { text: 'Files' }));
      if (section.files.length === 0) parts.push(el('div', { class: 'tb-muted', text: 'No files edited.' }));
      for (const file of section.files) parts.push(fileRow(file, session));
      if (section.commands.length > 0) {
        parts.push(el('h4', { text: 'Commands' }));
        for (const command of section.commands) {
          parts.push(el('div', { class: `tb-cmd ${command.state}`, title: command.state, text: `${mark(command.state)} ${command.text}` }));
        }
      }
      if (section.summary) parts.push(el('h4', { text: "Claude's summary" }), el('div', { class: 'tb-item', text: section.summary }));
    } else if (section.kind === 'images') {
      parts.push(el('div', { class: 'tb-muted', text: section.head }), imagesPart(session.id, digest.images));
    }
    return el('section', {}, ...parts);
  }

  function mark(state) {
    return state === 'running' ? '…' : state === 'ok' ? '✓' : '✗';
  }

  function fileRow(file, session) {
    return el(
      'div',
      { class: 'tb-file tb-item', title: file.path, onclick: (event) => openFile(event, file.path, session) },
      el('span', { class: 'tb-mark', text: file.mark }),
      el('span', { class: 'tb-name', text: file.name }),
      file.folder ? el('span', { class: 'tb-muted', text: `  ${file.folder}` }) : null,
      file.edits ? el('span', { class: 'tb-muted', text: `  ${file.edits}` }) : null,
    );
  }

  async function openFile(event, path, session) {
    if (event.ctrlKey) {
      const settings = ctx.settings();
      ctx
        .invoke('open_in_editor', { editor: settings.editor || 'auto', custom: settings.editorCustom || '', file: path, line: null, col: null })
        .catch((error) => ctx.showNote(`Could not open the file: ${error}`, 'err', 7000));
      return;
    }
    if (String(window.getSelection?.() ?? '')) return;
    const folder = path.slice(0, Math.max(0, path.lastIndexOf('/'))) || '/';
    let root = null;
    try {
      root = await ctx.invoke('repo_root_of', { cwd: folder });
    } catch {
      root = null;
    }
    const cwd = String(session.cwd ?? '').replace(/\/+$/, '');
    if (typeof root !== 'string' || !root) root = cwd && path.startsWith(`${cwd}/`) ? cwd : null;
    if (!root) {
      ctx.showNote("That file is not inside a repository or the session's folder.");
      return;
    }
    const base = root.replace(/\/+$/, '');
    ctx.openCode?.(base, path.startsWith(`${base}/`) ? path.slice(base.length + 1) : path);
  }

  function imagesPart(id, count) {
    const loaded = images.get(id);
    if (loaded && loaded.count === count && Array.isArray(loaded.items)) {
      return el('div', { class: 'tb-thumbs' }, ...loaded.items.map((item) => el('img', { src: item.url, alt: item.tool ?? '', onclick: () => showImage(item) })));
    }
    const button = el('button', { type: 'button', text: loaded?.loading ? 'Loading...' : 'Show the latest' });
    button.disabled = Boolean(loaded?.loading);
    button.addEventListener('click', () => loadImages(id, count));
    return button;
  }

  async function loadImages(id, count) {
    images.set(id, { count, loading: true });
    render();
    let items = null;
    try {
      const rows = await ctx.invoke('session_media', { session: id, limit: MEDIA_LIMIT });
      items = Array.isArray(rows) ? rows.filter((row) => typeof row?.url === 'string' && row.url.startsWith('data:image/')) : null;
    } catch (error) {
      ctx.log('warn', `media: ${error}`);
    }
    if (items) images.set(id, { count, items });
    else images.delete(id);
    render();
  }

  function showImage(item) {
    const node = dialog('dlgImage', () => [
      el('img', { class: 'tb-image', style: 'max-width:80vw;max-height:75vh;display:block' }),
      el('div', { class: 'tb-caption tb-muted' }),
      el('div', { class: 'tb-buttons' }, el('button', { type: 'button', 'data-close': true, text: 'Close' })),
    ]);
    const img = node.querySelector('img');
    const caption = node.querySelector('.tb-caption') ?? node.appendChild(el('div', { class: 'tb-caption' }));
    if (img) img.src = item.url;
    caption.textContent = `${item.tool ?? ''}${item.ms ? ` - ${new Date(item.ms).toLocaleString()}` : ''}`;
    node.showModal();
  }

  return { render, toggle, isOpen, forget: (id) => images.delete(id) };
}
