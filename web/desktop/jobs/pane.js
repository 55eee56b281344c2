// The Jobs pane (pane-jobs): every job with its schedule, next run, last result and a live clock
// while it runs; its title-line buttons; the job dialog behind them; the job view of a row.
import { render } from '../../shared/html.js';
import { openDialog, openUrl } from '../../shared/bridge.js';
import { errorText } from '../core/errors.js';
import { createJobDialog } from './dialog.js';
import { createJobView } from './jobview.js';
import { defaultFolder, presetJob } from './job_form.js';
import { startLiveClocks } from './clock.js';
import { attentionCount, jobsBadge } from './texts.js';
import { ACTIONS, listHtml } from './view.js';
import './jobs.css';

export function createJobsPanel(page) {
  const { doc } = page;
  const pane = doc.getElementById('pane-jobs');
  const panel = { jobs: [] };

  const shown = () => page.rail?.state.panel === 'jobs' && !page.rail.state.collapsed;

  function draw(now = Date.now()) {
    render(pane, listHtml(panel.jobs, now));
  }

  panel.load = async () => {
    try {
      const jobs = await page.call('jobs_list', {});
      if (Array.isArray(jobs)) panel.jobs = jobs;
    } catch (error) {
      page.log('warn', `jobs: ${errorText(error)}`);
    }
    draw();
    const badge = jobsBadge(panel.jobs);
    page.rail?.badge('jobs', badge.text, badge.kind);
  };
  panel.attentionCount = () => attentionCount(panel.jobs);

  const dialog = createJobDialog({
    call: (name, args) => page.call(name, args),
    log: page.log,
    pickFolder: async (at) => {
      try {
        const path = await openDialog({ directory: true, title: 'Folder the agent works in', defaultPath: at || undefined });
        return typeof path === 'string' ? path : null;
      } catch {
        return null;
      }
    },
    defaultFolder: () =>
      defaultFolder({
        active: page.sessions.active(),
        sessions: page.sessions.list(),
        past: page.past,
        roots: page.state.roots,
        rootOf: (path) => page.rootOf(path),
      }),
    async saved({ id, run }) {
      if (run) await runJob(id);
      await panel.load();
      page.emit('jobs-changed');
      if (run) openJobView(panel.jobs.find((job) => job.id === id));
    },
    async deleted() {
      await panel.load();
      page.emit('jobs-changed');
    },
  });

  panel.openEditor = (job = null, preset = null) => dialog.open(job, preset);

  async function openPreset(key) {
    if (key === 'new') return panel.openEditor();
    let defaults;
    if (key === 'review') {
      try {
        defaults = await page.call('review_defaults', {});
      } catch (error) {
        return page.log('warn', `review defaults: ${errorText(error)}`);
      }
    }
    panel.openEditor(null, presetJob(key, defaults));
  }

  async function runJob(id) {
    try {
      await page.call('job_run', { id });
    } catch (error) {
      page.log('warn', `run job: ${errorText(error)}`);
    }
  }

  function openJobView(job, run) {
    if (job) page.openView('jobview', job, run);
  }

  pane.addEventListener('click', async (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const preset = target?.closest('[data-preset]');
    if (preset) return openPreset(preset.dataset.preset);
    const row = target?.closest('.job-row');
    const job = row && panel.jobs.find((item) => item.id === row.dataset.job);
    if (!job) return;
    if (target.closest('[data-run]')) {
      await runJob(job.id);
      return panel.load();
    }
    if (target.closest('[data-edit]')) return panel.openEditor(job);
    openJobView(job);
  });
  pane.addEventListener('keydown', (event) => {
    const row = event.target instanceof Element && event.target.matches('.job-row') ? event.target : null;
    if (event.key === 'Enter' && row) openJobView(panel.jobs.find((job) => job.id === row.dataset.job));
  });

  // The title-line buttons of the pane.
  panel.actions = () => ACTIONS;
  panel.onAction = (key) => {
    if (key !== 'new' && key !== 'review') return false;
    openPreset(key);
    return true;
  };
  // The page core draws them in the title line while the pane is open.
  page.titleLine.register('jobs', {
    actions: () => panel.actions(),
    onAction: (key) => panel.onAction(key),
    opened: () => panel.load(),
  });
  page.on('render', () => {
    if (shown()) draw();
  });
  startLiveClocks(doc, page.win);
  draw();
  return panel;
}

// The Jobs pane and the job view as a pane of the window. It provides of the panel `jobs`, load()
// and openEditor(job).
function buildJobs(page, { sessions }) {
  const panel = createJobsPanel(page);
  // Per job, the run under way as its start event told it.
  const liveRuns = new Map();
  const jobview = createJobView({
    doc: page.doc,
    invoke: (name, args = {}) => page.call(name, args),
    jobs: () => panel.jobs,
    liveRun: (jobId) => liveRuns.get(jobId) ?? null,
    reloadJobs: () => panel.load(),
    close: () => page.closeView('jobview'),
    editJob: (job) => panel.openEditor(job),
    continueRun: (run) => sessions.continueJobRun(run),
    openUrl: (url) => openUrl(url),
    log: page.log,
  });
  page.views.register('jobview', jobview);
  // Every run's start and end: the pane's list again, then the job's view, at the finished run.
  page.on('event:job-run', async (record) => {
    if (typeof record?.job_id === 'string') {
      if (record.status === 'running') liveRuns.set(record.job_id, record);
      else liveRuns.delete(record.job_id);
    }
    await panel.load();
    if (jobview.currentJob() === record?.job_id) jobview.refresh(record.status === 'running' ? undefined : record.id);
    else if (jobview.isOpen()) jobview.render();
  });
  // A job deleted or changed in the dialog: the open view shows what is left of it.
  page.on('jobs-changed', () => {
    if (jobview.isOpen()) jobview.render();
  });
  panel.load();
  return panel;
}

export const jobsPane = { id: 'jobs', needs: ['sessions'], provides: ['jobs', 'load', 'openEditor'], build: buildJobs };
