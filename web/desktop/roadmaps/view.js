// The Roadmaps pane as HTML: a card per project with its progress bar, folded or open to its lists,
// its buttons and the note of its dashboard's start; the empty pane; the title line's button.
import { html } from '../../shared/html.js';
import { barTitle, headTitle, inProgressPercent, inProgressShown, sortRoadmaps, statsLine, wholePercent } from './model.js';

export const ACTIONS = html`<button type="button" class="icon-btn" data-pa="roadmaps-reload" title="Re-read roadmaps">⟳</button>`;
const FOOT = html`<div class="muted small rm-foot">Progress counts declared statuses; open a dashboard to run the checks.</div>`;

function itemsHtml(heading, items, more = '') {
  if (items.length === 0) return '';
  const rows = items.map((item) => html`<li><span class="rm-id">${item.id}</span> ${item.title}</li>`);
  return html`<div class="rm-section"><div class="rm-heading">${heading}</div><ul>${rows}</ul>${more ? html`<div class="muted small rm-more">${more}</div>` : ''}</div>`;
}

function emptyHtml(reading) {
  if (reading) return html`<div class="list-empty">Reading roadmaps…</div>`;
  return html`<div class="list-empty"><div>No <code>roadmap.yaml</code> found in your workspaces.</div>
    <div class="muted small">Projects that use the watchtower pattern show up here.</div></div>`;
}

function detailsHtml(roadmap, note) {
  const progress = inProgressShown(roadmap);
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

function cardHtml(roadmap, state) {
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
    <div class="rm-bar" title="${barTitle(roadmap)}"><span class="rm-done" data-vars="--fill:${done}%"></span><span class="rm-going" data-vars="--fill:${going}%"></span></div>
    ${open ? detailsHtml(roadmap, state.notes.get(repo)) : ''}
  </div>`;
}

// state: the pane's {roadmaps, reading, open (repos shown open), notes (per repo)}.
export function listHtml(state) {
  if (!state.roadmaps || state.roadmaps.length === 0) return emptyHtml(state.reading);
  return html`${sortRoadmaps(state.roadmaps).map((roadmap) => cardHtml(roadmap, state))}${FOOT}`;
}
