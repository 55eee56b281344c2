// The Roadmaps pane (pane-roadmaps): a folded card per project of the workspaces that keeps a
// roadmap.yaml, its progress bar and lists, and the start of the project's own dashboard.
import { html, render } from '../../shared/html.js';
import { openUrl } from '../../shared/bridge.js';
import { errorText } from '../core/errors.js';
import {
  barTitle,
  dashboardUrl,
  headTitle,
  inProgressPercent,
  inProgressShown,
  readingFresh,
  sortRoadmaps,
  statsLine,
  wholePercent,
} from './model.js';
import './roadmaps.css';

const ACTIONS = html`<button type="button" class="icon-btn" data-pa="roadmaps-reload" title="Re-read roadmaps">⟳</button>`;
const FOOT = html`<div class="muted small rm-foot">Progress counts declared statuses; open a dashboard to run the checks.</div>`;

function itemsHtml(heading, items, more = '') {
  if (items.length === 0) return '';
  const rows = items.map((item) => html`<li><span class="rm-id">${item.id}</span> ${item.title}</li>`);
  return html`<div class="rm-section"><div class="rm-heading">${heading}</div><ul>${rows}</ul>${more ? html`<div class="muted small rm-more">${more}</div>` : ''}</div>`;
}

// ctx: doc, call, log, now(), roots(), newSession(folder), openUrl(url).
export function createRoadmapsPanel(ctx) {
  const pane = ctx.doc.getElementById('pane-roadmaps');
  render(pane, html`<div id="roadmapList" class="list roadmap-list"></div>`);
  const list = ctx.doc.getElementById('roadmapList');
  const state = { roadmaps: null, at: null, reading: false, open: new Set(), notes: new Map() };

  function emptyHtml() {
    if (state.reading) return html`<div class="list-empty">Reading roadmaps…</div>`;
    return html`<div class="list-empty"><div>No <code>roadmap.yaml</code> found in your workspaces.</div>
      <div class="muted small">Projects that use the watchtower pattern show up here.</div></div>`;
  }

  function detailsHtml(roadmap) {
    const progress = inProgressShown(roadmap);
    const note = state.notes.get(roadmap.repo);
    const dashboard =
      roadmap.vovidarevo_port != null ? html`<button type="button" data-dashboard title="Start the project's dashboard if needed and open it">Open dashboard</button>` : '';
    return html`<div class="rm-body">
      ${roadmap.tagline ? html`<div class="rm-tagline">${roadmap.tagline}</div>` : ''}
      <div class="muted small rm-stats">${statsLine(roadmap)}</div>
      ${itemsHtml('In progress', progress.shown, progress.more)}
      ${itemsHtml('Next up', roadmap.next_up ?? [])}
      ${itemsHtml('Needs a decision', roadmap.open_decisions ?? [])}
      <div class="rm-buttons">${dashboard}<button type="button" data-new-session title="Start a session in this project">＋ Session</button></div>
      ${note ? html`<div class="small rm-note${note.error ? ' err' : ''}">${note.text}</div>` : ''}
    </div>`;
  }

  function cardHtml(roadmap) {
    const repo = roadmap.repo;
    if (roadmap.error) {
      return html`<div class="rm-card rm-broken" data-repo="${repo}" title="${repo}"><div class="rm-name">${roadmap.project}</div>
        <div class="small rm-error">${roadmap.error}</div></div>`;
    }
    const open = state.open.has(roadmap.repo);
    const done = Math.max(0, Math.min(100, Number(roadmap.pct_done) || 0));
    const going = Math.max(0, Math.min(100 - done, inProgressPercent(roadmap)));
    return html`<div class="rm-card" data-repo="${repo}">
      <div class="rm-head" role="button" tabindex="0" aria-expanded="${String(open)}" title="${headTitle(roadmap, open)}">
        <span class="fold">${open ? '▾' : '▸'}</span><span class="rm-name">${roadmap.project}</span>
        <span class="rm-pct">${wholePercent(roadmap)}%</span>
      </div>
      <div class="rm-bar" title="${barTitle(roadmap)}"><span class="rm-done" style="width:${done}%"></span><span class="rm-going" style="width:${going}%"></span></div>
      ${open ? detailsHtml(roadmap) : ''}
    </div>`;
  }

  function draw() {
    if (!state.roadmaps || state.roadmaps.length === 0) {
      render(list, emptyHtml());
      return;
    }
    render(list, html`${sortRoadmaps(state.roadmaps).map(cardHtml)}${FOOT}`);
  }

  async function load(force = false) {
    if (state.reading || (!force && readingFresh(state.at, ctx.now()))) {
      draw();
      return;
    }
    state.reading = true;
    draw();
    try {
      const answer = await ctx.call('roadmaps', { roots: ctx.roots() });
      state.roadmaps = Array.isArray(answer) ? answer : [];
      state.at = ctx.now();
    } catch (error) {
      ctx.log('warn', `roadmaps: ${errorText(error)}`);
    } finally {
      state.reading = false;
      draw();
    }
  }

  function setNote(repo, text, error = false) {
    state.notes.set(repo, { text, error });
    draw();
  }

  async function openDashboard(roadmap) {
    const port = roadmap.vovidarevo_port;
    setNote(roadmap.repo, 'starting dashboard…');
    try {
      await ctx.call('vovidarevo_ensure', { repo: roadmap.repo, port });
      await ctx.openUrl(dashboardUrl(port));
      setNote(roadmap.repo, dashboardUrl(port));
    } catch (error) {
      setNote(roadmap.repo, errorText(error), true);
    }
  }

  function toggle(repo) {
    if (state.open.has(repo)) state.open.delete(repo);
    else state.open.add(repo);
    draw();
    [...list.querySelectorAll('.rm-card')].find((card) => card.dataset.repo === repo)?.querySelector('.rm-head')?.focus();
  }

  const roadmapOf = (element) => {
    const repo = element?.closest('[data-repo]')?.dataset.repo;
    return repo === undefined ? null : (state.roadmaps ?? []).find((roadmap) => roadmap.repo === repo) ?? null;
  };

  list.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const roadmap = roadmapOf(target);
    if (!roadmap) return;
    if (target.closest('.rm-head')) toggle(roadmap.repo);
    else if (target.closest('[data-dashboard]')) openDashboard(roadmap);
    else if (target.closest('[data-new-session]')) ctx.newSession(roadmap.repo);
  });
  list.addEventListener('keydown', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.matches('.rm-head') || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    const roadmap = roadmapOf(target);
    if (roadmap) toggle(roadmap.repo);
  });

  return {
    load,
    render: draw,
    actions: () => ACTIONS,
    onAction(key) {
      if (key !== 'roadmaps-reload') return false;
      load(true);
      return true;
    },
  };
}

// The Roadmaps pane of the window: its controller of the title line's button and the opening.
function buildRoadmaps(page) {
  const panel = createRoadmapsPanel({
    doc: page.doc,
    call: page.call,
    log: page.log,
    now: () => Date.now(),
    roots: () => [...page.state.roots],
    newSession: (folder) => page.newSession(folder),
    openUrl: (url) => openUrl(url),
  });
  page.titleLine.register('roadmaps', {
    actions: () => panel.actions(),
    onAction: (key) => panel.onAction(key),
    opened: () => panel.load(false),
  });
  return panel;
}

export const roadmapsPane = { id: 'roadmaps', build: buildRoadmaps };
