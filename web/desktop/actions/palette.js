// Search Everywhere (`dlgPalette`): sessions, actions, templates, earlier sessions, repositories,
// jobs, Markdown files and what the conversations and documents say, opened with one key.
import { html, render } from '../../shared/html.js';
import { keyText } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import { conversationHits, documentHits, paletteItems, paletteSections, parseQuery } from './palette_model.js';
import { createPaletteSearch } from './palette_search.js';
import { openOrTell } from './run_actions.js';

const MARKUP = html`<div class="pal-box">
  <input id="palInput" class="pal-input" type="text" autocomplete="off" spellcheck="false"
    placeholder="Search sessions, actions, repositories and files" aria-label="Search Everywhere">
  <div id="palList" class="pal-list" role="listbox"></div>
  <div class="pal-foot"><span>Enter to open</span><span>Up and Down to move</span><span>&gt; for commands only</span><span>Esc to close</span></div></div>`;

function rowHtml(item, index, marked) {
  const keys = item.keys ? html`<span class="keys">${keyText(item.keys)}</span>` : '';
  return html`<div class="pal-row${marked ? ' marked' : ''}" role="option" data-index="${index}" aria-selected="${String(marked)}">
    <span class="pal-main"><span class="pal-title">${item.title}</span><span class="pal-sub">${item.sub ?? ''}</span></span>${keys}</div>`;
}

// panes: the docs, jobs and sessions panes, whose files, jobs and past sessions it lists.
export function createPalette(page, { docs, jobs, sessions }) {
  const { doc } = page;
  const dialog = doc.getElementById('dlgPalette');
  dialog.classList.add('palette');
  render(dialog, MARKUP);
  const input = doc.getElementById('palInput');
  const list = doc.getElementById('palList');
  let repos = [];
  let found = { hit: [], dochit: [] };
  let rows = [];
  let mark = 0;

  const search = createPaletteSearch({
    timers: page.win,
    conversations: (text, limit) => page.call('transcript_search', { query: text, limit }),
    documents: (text, limit) => docs.search(text, limit),
    found(kind, text, answer) {
      found = { ...found, [kind]: kind === 'hit' ? conversationHits(answer) : documentHits(answer, text) };
      draw(true);
    },
    log: page.log,
  });

  function items() {
    return [
      ...paletteItems({
        records: page.sessions.sorted(),
        nameOf: (record) => page.sessionName(record),
        roots: page.state.roots,
        past: page.past,
        repos,
        docs: docs.files(),
        jobs: jobs.jobs,
        templates: page.templates ?? [],
        keymap: page.state.settings.keymap,
        now: Date.now(),
      }),
      ...found.dochit,
      ...found.hit,
    ];
  }

  // keepMark: the marked row stays marked when it is still listed.
  function draw(keepMark = false) {
    if (!dialog.open) return;
    const markedKey = keepMark ? rows[mark]?.key : null;
    const sections = paletteSections(items(), input.value);
    rows = sections.flatMap((section) => section.rows);
    const kept = markedKey ? rows.findIndex((row) => row.key === markedKey) : -1;
    mark = kept >= 0 ? kept : 0;
    if (rows.length === 0) {
      render(list, html`<div class="pal-empty">${parseQuery(input.value).text ? 'Nothing matches.' : 'Nothing here yet.'}</div>`);
      return;
    }
    let index = 0;
    render(
      list,
      sections.map(
        (section) => html`<div class="pal-head">${section.heading}</div>${section.rows.map((row) => rowHtml(row, index, index++ === mark))}`,
      ),
    );
  }

  function moveMark(step) {
    if (rows.length === 0) return;
    setMark((mark + step + rows.length) % rows.length);
    list.querySelector(`[data-index="${mark}"]`)?.scrollIntoView({ block: 'nearest' });
  }

  function setMark(index) {
    list.querySelector(`[data-index="${mark}"]`)?.classList.remove('marked');
    mark = index;
    list.querySelector(`[data-index="${mark}"]`)?.classList.add('marked');
  }

  async function loadRepos() {
    try {
      const answer = await page.call('git_repos', { roots: page.state.roots });
      repos = Array.isArray(answer) ? answer : [];
    } catch (error) {
      page.log('warn', `palette repositories: ${errorText(error)}`);
    }
  }

  async function reload() {
    // Either listing may fail or be missing; the list is drawn from what came.
    await Promise.allSettled([loadRepos(), docs.load(false)]);
    draw(true);
  }

  function openPast(item) {
    if (item.kind === 'hit') sessions.notePast(item.match);
    if (sessions.openPastSession(item.id)) return;
    // Neither listed nor known: the past sessions may be newer than the page's list.
    page.loadPast().then(() => {
      if (!sessions.openPastSession(item.id)) page.showNote("That session's conversation is no longer on this machine.");
    });
  }

  function openItem(item) {
    close();
    if (item.kind === 'session') page.selectSession(item.id);
    else if (item.kind === 'past' || item.kind === 'hit') openPast(item);
    else if (item.kind === 'repo' && item.changes > 0) openOrTell(page, 'commitview', 'The commit view', item.path);
    else if (item.kind === 'repo') openOrTell(page, 'gitview', 'The git view', { path: item.path });
    else if (item.kind === 'job') openOrTell(page, 'jobview', 'The job view', item.job);
    else if (item.kind === 'doc') page.openView('docview', item.root, item.path);
    else if (item.kind === 'dochit') page.openView('docview', item.root, item.path, null, item.find);
    else if (item.kind === 'template') sessions.runTemplate(item.template);
    else if (item.kind === 'action') page.runAction(item.id);
  }

  function close() {
    if (dialog.open) dialog.close();
  }

  input.addEventListener('input', () => {
    found = { hit: [], dochit: [] };
    search.changed(input.value);
    draw(false);
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      moveMark(event.key === 'ArrowDown' ? 1 : -1);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (rows[mark]) openItem(rows[mark]);
    }
  });
  list.addEventListener('mousemove', (event) => {
    const row = event.target instanceof Element ? event.target.closest('.pal-row') : null;
    if (row && Number(row.dataset.index) !== mark) setMark(Number(row.dataset.index));
  });
  list.addEventListener('click', (event) => {
    const row = event.target instanceof Element ? event.target.closest('.pal-row') : null;
    if (row && rows[Number(row.dataset.index)]) openItem(rows[Number(row.dataset.index)]);
  });
  // A click on the backdrop lands on the dialog itself.
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) close();
  });
  dialog.addEventListener('close', () => {
    search.cancel();
    if (!doc.querySelector('dialog[open]') && page.sessions.activeId) page.consoles.focus(page.sessions.activeId);
  });

  return {
    open(actionsOnly = false) {
      input.value = actionsOnly ? '> ' : '';
      found = { hit: [], dochit: [] };
      search.cancel();
      if (!dialog.open) dialog.showModal();
      input.focus();
      // Focus alone leaves the caret where the field last had it, before the "> " just put there.
      input.setSelectionRange(input.value.length, input.value.length);
      draw(false);
      reload();
    },
    close,
    refresh: () => draw(true),
    loadRepos,
    isOpen: () => dialog.open,
  };
}
