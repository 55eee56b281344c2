// The Search pane: every Claude Code conversation on the computer searched by what was said, or
// ("By file") by which sessions read or edited a file. A result opens its session.
import { errorText } from '../core/errors.js';
import { html, render } from '../../shared/html.js';
import {
  CONVERSATION_MIN,
  FILE_MIN,
  LIMIT,
  WAIT_MS,
  asConversation,
  charCount,
  conversationCard,
  emptyTexts,
  fileCard,
  placeholder,
} from './model.js';

// ctx: doc, win, invoke(name, args), roots(), openResult(match), log(level, msg)
export function createSearchPanel(ctx) {
  const { doc, win } = ctx;
  const pane = doc.getElementById('pane-search');
  render(
    pane,
    html`<div class="search-row"><input id="tsearch" class="filter" type="search" autocomplete="off" spellcheck="false">
    <button type="button" id="tsearchMode" class="small toggle" aria-pressed="false" title="Find the sessions that read or edited a file">By file</button></div>
    <div id="searchList" class="list"></div>`,
  );
  const box = doc.getElementById('tsearch');
  const mode = doc.getElementById('tsearchMode');
  const list = doc.getElementById('searchList');
  const state = { query: '', byFile: false, conversations: [], files: [], request: 0, searching: false, failure: '' };
  let timer = null;

  function card(c, body) {
    return html`<div class="search-card" role="button" tabindex="0" data-id="${c.id}" title="${c.tooltip}">
      <div class="search-title">${c.title}</div><div class="muted small">${c.line}</div>${body}</div>`;
  }

  function draw() {
    if (state.searching) {
      render(list, html`<div class="list-empty muted">Searching…</div>`);
      return;
    }
    if (state.failure) {
      render(list, html`<div class="list-empty error">${state.failure}</div>`);
      return;
    }
    const env = { query: state.query, roots: ctx.roots(), now: Date.now() };
    const results = state.byFile ? state.files : state.conversations;
    if (results.length === 0) {
      const [title, small] = emptyTexts(state.byFile, state.query);
      render(list, html`<div class="list-empty"><div>${title}</div>${small ? html`<div class="muted small">${small}</div>` : ''}</div>`);
      return;
    }
    const cards = state.byFile
      ? results.map((touch) => {
          const c = fileCard(touch, env);
          return card(c, c.paths.map((path) => html`<div class="search-path">${path}</div>`));
        })
      : results.map((match) => {
          const c = conversationCard(match, env);
          return card(c, c.hits.map((hit) => html`<div class="search-hit"><span class="role">${hit.role}</span> ${hit.html}</div>`));
        });
    render(list, cards);
  }

  async function run(text) {
    const query = String(text ?? '').trim();
    const request = ++state.request;
    state.query = query;
    state.failure = '';
    if (charCount(query) < CONVERSATION_MIN) {
      state.conversations = [];
      state.searching = false;
      draw();
      return;
    }
    const byFile = state.byFile;
    if (byFile && charCount(query) < FILE_MIN) {
      state.files = [];
      state.searching = false;
      draw();
      return;
    }
    state.searching = true;
    draw();
    try {
      const rows = await ctx.invoke(byFile ? 'sessions_touching' : 'transcript_search', { query, limit: LIMIT });
      if (request !== state.request) return;
      if (byFile) state.files = Array.isArray(rows) ? rows : [];
      else state.conversations = Array.isArray(rows) ? rows : [];
    } catch (error) {
      if (request !== state.request) return;
      state.failure = `The search failed: ${errorText(error)}`;
      ctx.log('warn', `search: ${errorText(error)}`);
    }
    state.searching = false;
    draw();
  }

  box.placeholder = placeholder(false);
  box.addEventListener('input', () => {
    if (timer !== null) win.clearTimeout(timer);
    timer = win.setTimeout(() => {
      timer = null;
      run(box.value);
    }, WAIT_MS);
  });
  mode.addEventListener('click', () => {
    state.byFile = !state.byFile;
    mode.setAttribute('aria-pressed', String(state.byFile));
    mode.classList.toggle('on', state.byFile);
    box.placeholder = placeholder(state.byFile);
    run(box.value);
    box.focus();
  });

  function open(event) {
    const target = event.target instanceof Element ? event.target.closest('.search-card') : null;
    if (!target) return;
    const id = target.dataset.id;
    const match = state.byFile ? state.files.find((row) => row.id === id) : state.conversations.find((row) => row.id === id);
    if (match) ctx.openResult(state.byFile ? asConversation(match) : match);
  }
  list.addEventListener('click', open);
  list.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') open(event);
  });

  draw();
  return { render: draw, focus: () => box.focus(), state };
}
