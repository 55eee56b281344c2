// The texts of the Jobs pane and the job view: run status words, relative and elapsed times,
// the rows and the rail badge. DOM-free.

export const RUN_STATUS_WORDS = Object.freeze({
  running: 'running',
  ok: 'ok',
  attention: 'needs attention',
  error: 'failed',
  timeout: 'timed out',
});

export function statusWord(status) {
  return RUN_STATUS_WORDS[status] ?? String(status ?? '');
}

// "now", "in 5m", "3h ago", "in 2d".
export function relativeTime(ms, now) {
  const n = Math.round((ms - now) / 60000);
  const m = Math.abs(n);
  if (m < 1) return 'now';
  const amount = m < 60 ? `${m}m` : m < 1440 ? `${Math.round(m / 60)}h` : `${Math.round(m / 1440)}d`;
  return n > 0 ? `in ${amount}` : `${amount} ago`;
}

// "42s", "3m 05s", "1h 02m".
export function elapsedText(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const two = (value) => String(value).padStart(2, '0');
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${two(s % 60)}s`;
  return `${Math.floor(s / 3600)}h ${two(Math.floor((s % 3600) / 60))}m`;
}

export function localHourMinute(ms) {
  return new Date(ms).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

const ATTENTION = new Set(['attention', 'error', 'timeout']);

export function attentionCount(jobs) {
  return jobs.filter((job) => ATTENTION.has(job.last?.status)).length;
}

// The rail badge of the Jobs pane: jobs whose last run needs the user, else the running ones.
export function jobsBadge(jobs) {
  const attention = attentionCount(jobs);
  if (attention > 0) return { text: String(attention), kind: 'needs' };
  const running = jobs.filter((job) => job.running).length;
  return { text: running > 0 ? String(running) : '', kind: 'info' };
}

// What one row of the Jobs pane shows.
export function jobRow(job, now, hourMinute = localHourMinute) {
  let sub;
  if (job.error) sub = `schedule error: ${job.error}`;
  else if (job.enabled) sub = job.next_ms != null ? `${job.schedule} · next ${relativeTime(job.next_ms, now)}` : job.schedule;
  else sub = job.kind === 'review' ? 'runs when you click Review' : 'paused';

  const since = job.running_since_ms ?? job.last?.started_ms ?? now;
  let last;
  if (job.running) {
    last = `Running since ${hourMinute(since)}${job.timeout_min ? `, stops itself after ${job.timeout_min} min` : ''}`;
  } else if (job.last) {
    last = `${statusWord(job.last.status)} ${relativeTime(job.last.started_ms, now)}${job.last.summary ? ` · ${job.last.summary}` : ''}`;
  } else {
    last = 'never run';
  }
  return {
    dot: job.running ? 'running' : (job.last?.status ?? 'none'),
    off: !job.enabled,
    running: Boolean(job.running),
    since,
    sub,
    last,
  };
}

// ---- the job view

const finished = (run) => run.status !== 'running' && Number(run.finished_ms) > 0;

// "12s": the run's length in whole seconds, at least 1; '' while it runs.
export function durationText(run) {
  if (!finished(run)) return '';
  return `${Math.max(1, Math.round((run.finished_ms - run.started_ms) / 1000))}s`;
}

// The schedule line of the view's header: "<schedule> · next in 5m · <folder>", or "paused · <folder>".
export function jobHeadText(job, now) {
  const when = job.enabled ? `${job.schedule}${job.next_ms != null ? ` · next ${relativeTime(job.next_ms, now)}` : ''}` : 'paused';
  return `${when} · ${job.folder}`;
}

// The sub line of a run row: "ok · manual · 12s".
export function runSubText(run) {
  const duration = durationText(run);
  return `${statusWord(run.status)} · ${run.trigger}${duration ? ` · ${duration}` : ''}`;
}

// The small line under a finished report: "schedule run · <date and time> · 12s · 2 turns · $0.015".
export function runFootText(run, dateTime = (ms) => new Date(ms).toLocaleString()) {
  let text = `${run.trigger} run · ${dateTime(run.started_ms)} · ${durationText(run)}`;
  if (run.turns != null) text += ` · ${run.turns} turns`;
  if (typeof run.cost_usd === 'number') text += ` · $${run.cost_usd.toFixed(3)}`;
  return text;
}

// What the report column says while the run goes on, around its live clock.
export function runningTexts(run, timeoutMin, hourMinute = localHourMinute) {
  return {
    before: 'Running for ',
    after: ` (since ${hourMinute(run.started_ms)}). The report appears here when it finishes${timeoutMin ? `; the run stops itself after ${timeoutMin} minutes` : ''}.`,
  };
}

// The run to show: the one asked for when listed, else the newest.
export function selectedRun(runs, wanted) {
  return runs.find((run) => run.id === wanted) ?? runs[0] ?? null;
}
