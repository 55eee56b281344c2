// #/jobs: what Claude does on a schedule; #/jobs/{id}: one job's runs and reports.
import { dayAndTime, duration, miniMarkdown } from '../shared/model.js';
import { dot, h, place, safeHtml } from './dom.js';
import { jobDot, nextLine, runLine, runTitle } from './jobs_model.js';
import { routeHash } from './routes.js';

const FOLLOW_MS = 2000;

// Nothing tells the phone that a run has ended: while one goes, the page is drawn again every few
// seconds, and each draw reads again what is older than its reuse time.
function runFollower(app) {
  let timer = null;
  return {
    follow(going) {
      if (going && !timer) timer = setInterval(() => app.render(), FOLLOW_MS);
      else if (!going && timer) {
        clearInterval(timer);
        timer = null;
      }
    },
  };
}

export function jobsView(route, app) {
  let signature = '';
  const follower = runFollower(app);
  return {
    leave: () => follower.follow(false),
    draw() {
      app.topBar({ title: 'Jobs', sub: 'What Claude does on a schedule' });
      place(app.frame.bottom, app.tabBar());
      const read = app.read('jobs', {}, 'the jobs');
      follower.follow(Array.isArray(read.data) && read.data.some((job) => job.running));
      const sig = JSON.stringify([read.data, read.node?.textContent]);
      if (sig === signature) return;
      signature = sig;
      if (!read.data) return place(app.frame.body, read.node);
      const jobs = Array.isArray(read.data) ? read.data : [];
      if (jobs.length === 0)
        return place(app.frame.body, h('p', { class: 'empty', text: 'No scheduled job yet. Jobs are made on the computer, in the Jobs panel.' }));
      const now = Date.now();
      place(app.frame.body, read.node ?? null, jobs.map((job) =>
        h('a', { class: 'row', href: routeHash('jobs', job.id) }, dot(jobDot(job)),
          h('span', { class: 'row-main' },
            h('span', { class: 'row-name', text: job.name }),
            h('span', { class: 'row-line', text: runLine(job, now) }),
            h('span', { class: 'row-line', text: nextLine(job, now) })))));
    },
  };
}

// A chart's 640-wide drawing is shown at the page's width, 336 px on a 360 px phone: its text, 22
// units high, is 11.5 px there.
const CHART_TEXT_SIZE = 22;

// A report as the small Markdown renderer draws it: every text escaped first, charts as SVG.
export function reportNode(text) {
  const box = safeHtml(miniMarkdown(text, { chartTextSize: CHART_TEXT_SIZE }), 'rich report');
  for (const a of box.querySelectorAll('a[data-ext]')) {
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
  }
  return box;
}

function runBody(run) {
  if (run.report) return reportNode(run.report);
  if (run.status === 'running') return h('p', { class: 'note', text: 'This run is still going.' });
  if (run.error) return h('p', { class: 'error', text: run.error });
  return h('p', { class: 'note', text: 'This run wrote no report.' });
}

export function jobView(route, app) {
  let asking = false;
  let error = '';
  let signature = '';
  let wasRunning = false;
  const follower = runFollower(app);
  async function runNow() {
    asking = true;
    error = '';
    app.render();
    try {
      await app.call('run_job', { id: route.id });
      // "Running…" until a jobs read sent after the start says whether the run goes on: the one
      // read before it would show "Run now" for its length.
      const started = app.cache.nextAnswer('jobs');
      app.render();
      await started;
    } catch (failure) {
      error = failure.message;
      app.cache.markStale('jobs');
    }
    asking = false;
    app.cache.markStale('job_runs');
    app.render();
  }
  return {
    leave: () => follower.follow(false),
    draw() {
      const jobs = app.read('jobs', {}, 'the jobs');
      const job = (Array.isArray(jobs.data) ? jobs.data : []).find((j) => j.id === route.id);
      const running = Boolean(job?.running);
      // The run's record is written as it ends: the runs read before that lack it.
      if (wasRunning && !running) app.cache.markStale('job_runs');
      wasRunning = running;
      follower.follow(running || asking);
      const runs = app.read('job_runs', { id: route.id }, 'the runs');
      const list = Array.isArray(runs.data) ? runs.data : [];
      const newest = list[0];
      const now = Date.now();
      const sub = [];
      if (newest) sub.push(`Ran ${dayAndTime(newest.started_ms, now)}`);
      if (newest?.finished_ms) sub.push(duration(newest.finished_ms - newest.started_ms));
      if (job?.enabled && job.next_ms) sub.push(`next ${dayAndTime(job.next_ms, now)}`);
      app.topBar({ back: '#/jobs', backLabel: 'Back to the jobs', title: job?.name || 'A job', sub: sub.join(' · ') });
      place(app.frame.bottom, app.tabBar());
      const sig = JSON.stringify([runs.data, runs.node?.textContent, job, asking, error, app.level()]);
      if (sig === signature) return;
      signature = sig;
      const nodes = [];
      if (app.level() === 'full') {
        const going = asking || running;
        nodes.push(h('button', { type: 'button', class: 'btn primary', disabled: going, text: going ? 'Running…' : 'Run now', onclick: runNow }));
        if (error) nodes.push(h('p', { class: 'error', text: error }));
      } else nodes.push(h('p', { class: 'note', text: 'Run now takes the Full level, chosen on the computer in the Phone panel.' }));
      if (!runs.data) nodes.push(runs.node);
      else if (!newest) nodes.push(h('p', { class: 'empty', text: 'This job has not run yet.' }));
      else {
        nodes.push(runBody(newest));
        if (list.length > 1) {
          nodes.push(h('h2', { class: 'group', text: 'Earlier runs' }));
          for (const run of list.slice(1)) nodes.push(h('details', {}, h('summary', { text: runTitle(run, now) }), runBody(run)));
        }
      }
      place(app.frame.body, nodes);
    },
  };
}
