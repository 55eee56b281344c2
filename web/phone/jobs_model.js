// The jobs' lines. No DOM here.
import { dayAndTime } from '../shared/model.js';

export const RUN_STATUS = Object.freeze({
  running: 'running',
  ok: 'done',
  attention: 'wants your attention',
  error: 'failed',
  timeout: 'ran out of time',
});

export function runStatus(status) {
  return RUN_STATUS[status] ?? String(status ?? '');
}

export function jobDot(job) {
  if (job.running) return 'working';
  const status = job.last?.status;
  if (status === 'ok') return 'done';
  if (status === 'attention' || status === 'error' || status === 'timeout') return 'needs';
  return 'idle';
}

export function runTitle(run, now) {
  const summary = run.summary ? ` · ${run.summary}` : '';
  return `${dayAndTime(run.started_ms, now)} · ${runStatus(run.status)}${summary}`;
}

export function runLine(job, now) {
  if (job.running) return 'running now';
  if (job.error) return job.error;
  if (job.last) return runTitle(job.last, now);
  return job.enabled ? 'has not run yet' : 'switched off';
}

export function nextLine(job, now) {
  if (!job.enabled) return 'switched off';
  if (job.next_ms) return `next ${dayAndTime(job.next_ms, now)}`;
  return job.schedule ?? '';
}
