// The Jobs pane as HTML: a row per job with its schedule, next run and last result, the running
// one with its live clock; the empty pane with its presets; the title line's buttons.
import { html } from '../../shared/html.js';
import { elapsedText, jobRow } from './texts.js';

export const ACTIONS = html`<button type="button" class="icon-btn" data-pa="review" title="A scheduled code review of what is new in a repository">＋ Review</button><button type="button" class="icon-btn" data-pa="new" title="Create a scheduled job">＋ New job</button>`;

const EMPTY = html`<div class="list-empty"><div>No scheduled jobs yet.</div>
  <div class="muted small">A job runs a Claude agent on a schedule - e.g. a weekly website-traffic report - and shows you the result.</div>
  <div class="job-empty-actions"><button type="button" data-preset="new">＋ New job</button><button type="button" data-preset="review">Code review…</button><button type="button" data-preset="cloudflare">Website views (Cloudflare)…</button></div></div>`;

function rowHtml(job, now) {
  const row = jobRow(job, now);
  const classes = ['row', 'job-row', `st-${row.dot}`];
  if (row.off) classes.push('off');
  if (row.running) classes.push('running');
  const right = row.running
    ? html`<span class="tag job-running" title="This job is running now">running <span data-clock-since="${row.since}">${elapsedText(now - row.since)}</span></span>`
    : html`<button type="button" class="icon-btn" data-run title="Run now">▶</button>`;
  return html`<div class="${classes.join(' ')}" data-job="${job.id}" role="button" tabindex="0" title="${job.folder}">
    <span class="dot"></span>
    <span class="row-main">
      <span class="row-title"><span class="row-name">${job.name}</span></span>
      <span class="row-sub job-sub">${row.sub}</span>
      <span class="row-sub job-last">${row.last}</span>
    </span>
    <span class="row-right job-buttons">${right}<button type="button" class="icon-btn" data-edit title="Edit">✎</button></span>
  </div>`;
}

export function listHtml(jobs, now) {
  return html`<div id="jobList" class="list">${jobs.length ? jobs.map((job) => rowHtml(job, now)) : EMPTY}</div>`;
}
