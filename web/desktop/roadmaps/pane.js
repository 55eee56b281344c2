// The Roadmaps pane (pane-roadmaps): a folded card per project of the workspaces that keeps a
// roadmap.yaml, its progress bar and lists, and the start of the project's own dashboard.
import { html, render } from '../../shared/html.js';
import { openUrl } from '../../shared/bridge.js';
import { errorText } from '../core/errors.js';
import { dashboardUrl, readingFresh } from './model.js';
import { ACTIONS, listHtml } from './view.js';
import './roadmaps.css';

// ctx: doc, call, log, now(), roots(), newSession(folder), openUrl(url).
export function createRoadmapsPanel(ctx) {
  const pane = ctx.doc.getElementById('pane-roadmaps');
  render(pane, html`<div id="roadmapList" class="list roadmap-list"></div>`);
  const list = ctx.doc.getElementById('roadmapList');
  const state = { roadmaps: null, at: null, reading: false, open: new Set(), notes: new Map() };

  function draw() {
    render(list, listHtml(state));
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
