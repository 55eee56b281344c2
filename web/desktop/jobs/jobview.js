// The job view: one job's runs on the left, the selected run's report on the right, with buttons to
// run the job now, edit it and continue a run's conversation as a session.
import { html, render } from '../../shared/html.js';
import { miniMarkdown } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import { previewTime } from './schedule.js';
import { elapsedText, jobHeadText, runFootText, runningTexts, runSubText, selectedRun, statusWord } from './texts.js';

const CONTINUE_TITLE = "Resume this run's conversation as a normal session to dig deeper";

function clockHtml(since, now) {
  return html`<span data-clock-since="${Number(since)}">${elapsedText(now - since)}</span>`;
}

// ctx: { doc, invoke, jobs() (the Jobs pane's list), liveRun(jobId) (the run under way, known from
//        its start event; its record file comes when it ends), reloadJobs(), close(), editJob(job),
//        continueRun({sessionId, jobName, folder}), openUrl(url), log(level, msg) }
export function createJobView(ctx) {
  const { doc } = ctx;
  const root = doc.getElementById('jobview');
  root.classList.add('jv-view');
  const view = { open: false, jobId: null, runs: [], selected: null };
  let asked = 0;

  const currentJob = () => ctx.jobs().find((job) => job.id === view.jobId) ?? null;
  const selected = () => view.runs.find((run) => run.id === view.selected) ?? null;

  function headHtml(job, run, now) {
    const since = job.running_since_ms ?? run?.started_ms ?? now;
    const runButton = job.running
      ? html`<span class="tag job-running" title="This job is running now">running ${clockHtml(since, now)}</span>`
      : html`<button type="button" data-jv="run">▶ Run now</button>`;
    const resume = run?.session_id ? html`<button type="button" data-jv="continue" title="${CONTINUE_TITLE}">Continue in a session</button>` : '';
    return html`<div class="jv-head">
      <span class="jv-title">⏱ ${job.name}</span>
      <span class="jv-when muted">${jobHeadText(job, now)}</span>
      <span class="jv-tools">${runButton}<button type="button" data-jv="edit">✎ Edit</button>${resume}<button type="button" data-jv="close">✕ Close</button></span>
    </div>`;
  }

  function runsHtml() {
    if (!view.runs.length) return html`<div class="jv-empty muted">No runs yet - click Run now.</div>`;
    return view.runs
      .map(
        (run) => html`<div class="jv-run st-${run.status}${run.id === view.selected ? ' sel' : ''}" data-run="${run.id}">
        <span class="dot"></span>
        <span class="jv-run-text"><span class="jv-run-start">${previewTime(run.started_ms)}</span>
        <span class="jv-sub muted">${runSubText(run)}</span></span>
      </div>`,
      );
  }

  function reportHtml(job, run, now) {
    if (!run) return html`<div class="jv-empty muted">No run selected.</div>`;
    if (run.status === 'running') {
      const texts = runningTexts(run, job.timeout_min);
      return html`<p class="jv-running">${texts.before}${clockHtml(run.started_ms, now)}${texts.after}</p>`;
    }
    const status = html`<div class="jv-status st-${run.status}"><strong>${statusWord(run.status)}</strong>${run.summary ? ` - ${run.summary}` : ''}</div>`;
    const error = run.error ? html`<pre class="jv-error">${run.error}</pre>` : '';
    const report = run.report ? html`<div class="jv-report md">${miniMarkdown(run.report)}</div>` : html`<div class="jv-report muted">The agent returned no report.</div>`;
    return html`${status}${error}${report}<div class="jv-foot muted small">${runFootText(run)}</div>`;
  }

  function draw(now = Date.now()) {
    if (!view.open) return;
    const job = currentJob();
    if (!job) {
      render(root, html`<div class="jv-gone muted">This job no longer exists.</div>`);
      return;
    }
    const run = selected();
    render(root, html`${headHtml(job, run, now)}<div class="jv-body"><div class="jv-runs">${runsHtml()}</div><div class="jv-detail">${reportHtml(job, run, now)}</div></div>`);
  }

  async function refresh(runId) {
    if (!view.open) return;
    const token = ++asked;
    const jobId = view.jobId;
    if (!currentJob()) await ctx.reloadJobs();
    let runs = [];
    try {
      const answer = await ctx.invoke('job_runs', { id: jobId });
      if (Array.isArray(answer)) runs = answer;
    } catch (error) {
      ctx.log('warn', `job runs: ${errorText(error)}`);
    }
    if (token !== asked || !view.open || jobId !== view.jobId) return;
    const live = ctx.liveRun(jobId);
    const running = live && !runs.some((run) => run.id === live.id) && currentJob()?.running ? [live] : [];
    view.runs = [...running, ...runs];
    // The run under way is listed first, so it is the one shown unless another was chosen.
    view.selected = selectedRun(view.runs, runId ?? view.selected)?.id ?? null;
    draw();
  }

  async function runNow(job) {
    try {
      await ctx.invoke('job_run', { id: job.id });
    } catch (error) {
      ctx.log('warn', `run job: ${errorText(error)}`);
    }
  }

  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const link = target.closest('a[data-ext]');
    if (link) {
      event.preventDefault();
      ctx.openUrl(link.getAttribute('href')).catch((error) => ctx.log('warn', `report link: ${errorText(error)}`));
      return;
    }
    const job = currentJob();
    const what = target.closest('[data-jv]')?.dataset.jv;
    if (what === 'close') return ctx.close();
    if (!job) return;
    if (what === 'edit') return ctx.editJob(job);
    if (what === 'run') return runNow(job);
    const run = selected();
    if (what === 'continue' && run?.session_id) return ctx.continueRun({ sessionId: run.session_id, jobName: job.name, folder: job.folder });
    const row = target.closest('.jv-run[data-run]');
    if (row) {
      view.selected = row.dataset.run;
      draw();
    }
  });

  return {
    open(job, runId) {
      view.jobId = typeof job === 'string' ? job : (job?.id ?? null);
      view.runs = [];
      view.selected = runId ?? null;
      view.open = true;
      root.hidden = false;
      draw();
      return refresh(runId);
    },
    refresh,
    render: draw,
    hide() {
      view.open = false;
      root.hidden = true;
    },
    isOpen: () => view.open,
    currentJob: () => (view.open ? view.jobId : null),
  };
}
