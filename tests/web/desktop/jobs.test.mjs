import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cronToControls, controlsToCron, previewLine, previewTime, shownControls } from '../../../web/desktop/jobs/schedule.js';
import {
  relativeTime,
  elapsedText,
  jobRow,
  jobsBadge,
  attentionCount,
  durationText,
  jobHeadText,
  runFootText,
  runningTexts,
  runSubText,
  selectedRun,
} from '../../../web/desktop/jobs/texts.js';
import {
  buildJobInput,
  missingSecretValue,
  permissionSummary,
  presetJob,
  startPermissions,
  defaultFolder,
} from '../../../web/desktop/jobs/job_form.js';

test('a cron text opens as the controls that write it back', () => {
  const table = [
    ['0 * * * *', { preset: 'hourly' }],
    ['*/5 * * * *', { preset: 'minutes', every: 5 }],
    ['30 7 * * *', { preset: 'daily', time: '07:30' }],
    ['0 18 * * 1-5', { preset: 'weekdays', time: '18:00' }],
    ['30 8 * * 0', { preset: 'weekly', weekday: 0, time: '08:30' }],
    ['0 9 * * 7', { preset: 'weekly', weekday: 0, time: '09:00' }, '0 9 * * 0'],
    ['15 6 3 * *', { preset: 'monthly', day: 3, time: '06:15' }],
    ['0 9 1,15 * *', { preset: 'custom' }],
    ['0 9 * 1 *', { preset: 'custom' }],
    ['*/5 9 * * *', { preset: 'custom', time: '09:00' }],
    ['0 9 * *', { preset: 'custom' }],
    ['0 9 * * 1,3', { preset: 'custom' }],
  ];
  for (const [cron, expected, written = cron] of table) {
    const controls = cronToControls(cron);
    for (const [key, value] of Object.entries(expected)) assert.equal(controls[key], value, `${cron}: ${key}`);
    if (controls.preset !== 'custom') assert.equal(controlsToCron(controls), written, cron);
  }
});

test('the controls write cron texts within their bounds', () => {
  const table = [
    [{ preset: 'weekly', weekday: 0, time: '08:30' }, '30 8 * * 0'],
    [{ preset: 'daily', time: '' }, '0 9 * * *'],
    [{ preset: 'minutes', every: '' }, '*/15 * * * *'],
    [{ preset: 'minutes', every: 90 }, '*/59 * * * *'],
    [{ preset: 'monthly', day: 31, time: '07:05' }, '5 7 28 * *'],
    [{ preset: 'monthly', day: '' }, '0 9 1 * *'],
    [{ preset: 'custom', custom: '  1 2 3 4 5 ' }, '1 2 3 4 5'],
  ];
  for (const [controls, cron] of table) assert.equal(controlsToCron(controls), cron, JSON.stringify(controls));
  assert.deepEqual(shownControls('weekly'), { time: true, weekday: true, every: false, day: false, cronEditable: false });
  assert.deepEqual(shownControls('custom'), { time: false, weekday: false, every: false, day: false, cronEditable: true });
});

test('the preview line names the next times or the error', () => {
  const format = (ms) => `t${ms}`;
  assert.deepEqual(previewLine({ description: 'every Sunday at 08:30', next: [1, 2], error: null }, format), {
    text: 'every Sunday at 08:30 · next: t1, t2',
    error: false,
  });
  assert.deepEqual(previewLine({ description: '', next: [], error: '5-3 is outside 0-59' }, format), {
    text: '5-3 is outside 0-59',
    error: true,
  });
});

test('relative and elapsed times', () => {
  const now = 1_000_000_000;
  const table = [
    [now + 20_000, 'now'],
    [now + 5 * 60_000, 'in 5m'],
    [now - 59 * 60_000, '59m ago'],
    [now + 90 * 60_000, 'in 2h'],
    [now - 3 * 1440 * 60_000, '3d ago'],
  ];
  for (const [ms, text] of table) assert.equal(relativeTime(ms, now), text);
  assert.equal(elapsedText(42_000), '42s');
  assert.equal(elapsedText(185_000), '3m 05s');
  assert.equal(elapsedText(3_720_000), '1h 02m');
});

test('job rows: schedule, next, last run, running and paused', () => {
  const now = 1_000_000_000;
  const job = { enabled: true, schedule: 'every Sunday at 08:30', next_ms: now + 3 * 60_000, timeout_min: 10, last: null };
  assert.equal(jobRow(job, now).sub, 'every Sunday at 08:30 · next in 3m');
  assert.equal(jobRow(job, now).last, 'never run');
  assert.equal(jobRow({ ...job, error: '99 is outside 0-23' }, now).sub, 'schedule error: 99 is outside 0-23');
  assert.equal(jobRow({ ...job, enabled: false, kind: 'review' }, now).sub, 'runs when you click Review');
  assert.equal(jobRow({ ...job, enabled: false }, now).sub, 'paused');
  const last = { status: 'attention', started_ms: now - 120 * 60_000, summary: 'views fell' };
  assert.equal(jobRow({ ...job, last }, now).last, 'needs attention 2h ago · views fell');
  assert.equal(jobRow({ ...job, last }, now).dot, 'attention');
  const running = jobRow({ ...job, last, running: true, running_since_ms: now - 5000 }, now, () => '08:30');
  assert.equal(running.last, 'Running since 08:30, stops itself after 10 min');
  assert.equal(running.since, now - 5000);
  assert.equal(running.dot, 'running');
});

test('the rail badge counts runs that need the user, else running jobs', () => {
  const jobs = [{ last: { status: 'error' } }, { last: { status: 'ok' }, running: true }, { last: { status: 'timeout' } }];
  assert.equal(attentionCount(jobs), 2);
  assert.deepEqual(jobsBadge(jobs), { text: '2', kind: 'needs' });
  assert.deepEqual(jobsBadge([{ running: true }, {}]), { text: '1', kind: 'info' });
  assert.deepEqual(jobsBadge([]), { text: '', kind: 'info' });
});

test('the JobInput the dialog sends', () => {
  const form = {
    name: ' Weekly ',
    folder: ' /work/site ',
    prompt: 'Report.',
    cron: '30 8 * * 0',
    enabled: true,
    read: true,
    search: false,
    fetch: true,
    edit: false,
    commandsOn: true,
    commands: 'curl *\n\n  git log *  \r\n',
    fullAuto: false,
    notify: 'attention',
    timeout: '0',
    model: '  ',
    budget: '0',
    secrets: [{ name: ' CF_API_TOKEN ', value: ' typed ' }, { name: '  ', value: 'x' }],
  };
  assert.deepEqual(buildJobInput(form), {
    id: null,
    name: ' Weekly ',
    folder: '/work/site',
    prompt: 'Report.',
    cron: '30 8 * * 0',
    enabled: true,
    permissions: { read: true, web_search: false, web_fetch: true, edit: false, commands: ['curl *', 'git log *'], full_auto: false },
    notify: 'attention',
    timeout_min: 10,
    model: null,
    secrets: [{ name: 'CF_API_TOKEN', value: ' typed ' }],
    kind: null,
    max_cost: null,
  });
  const edited = buildJobInput({ ...form, commandsOn: false, timeout: '', model: ' opus ', budget: '2.5' }, { id: 'j1', kind: 'review' });
  assert.deepEqual(edited.permissions.commands, []);
  assert.equal(edited.timeout_min, 10);
  assert.equal(edited.model, 'opus');
  assert.equal(edited.max_cost, 2.5);
  assert.equal(edited.id, 'j1');
  assert.equal(edited.kind, 'review');
});

test('a secret row without a value keeps a stored one or stops the save', () => {
  const rows = [{ name: 'KEPT', value: '' }, { name: 'NEW', value: '' }];
  assert.equal(missingSecretValue(rows, ['KEPT']), 'Enter a value for NEW (or remove that row).');
  assert.equal(missingSecretValue(rows, ['KEPT', 'NEW']), null);
});

test('presets, permissions and their summary', () => {
  const review = presetJob('review', { prompt: 'Review it.', commands: ['git log *'] });
  assert.equal(review.kind, 'review');
  assert.equal(review.notify, 'attention');
  assert.deepEqual(startPermissions(null, review), { read: true, web_search: false, web_fetch: false, edit: false, commands: ['git log *'], full_auto: false });
  const traffic = presetJob('cloudflare');
  assert.deepEqual(traffic.secretNames, ['CF_API_TOKEN', 'CF_ZONE_TAG']);
  assert.match(traffic.prompt, /\/client\/v4\/graphql/);
  assert.match(traffic.prompt, /httpRequests1dGroups/);
  assert.equal(permissionSummary({ full_auto: true, read: true }), 'The agent may do anything a normal session in auto mode can.');
  assert.equal(
    permissionSummary({ read: true, edit: true, commands: true }),
    'The agent may only: read files, run the listed commands, edit files. Everything else is denied.',
  );
  assert.equal(permissionSummary({}), 'No tools allowed - the agent can only think and write the report.');
});

test('the default folder of a new job', () => {
  const rootOf = (path) => (path.startsWith('/w/a') ? '/w/a' : path.startsWith('/w/b') ? '/w/b' : path);
  const roots = ['/w/a', '/w/b'];
  const base = { sessions: [], past: [], roots, rootOf };
  assert.equal(defaultFolder({ ...base, active: { cwd: '/w/b/x' } }), '/w/b');
  assert.equal(defaultFolder({ ...base, sessions: [{ cwd: '/w/a', lastEvent: 1 }, { cwd: '/w/b/y', lastEvent: 2 }] }), '/w/b');
  assert.equal(defaultFolder({ ...base, past: [{ cwd: '/elsewhere' }] }), '/w/a');
  assert.equal(defaultFolder({ ...base, roots: [] }), '');
});

test('a preview time holds no comma of its own', () => {
  const text = previewTime(Date.UTC(2027, 2, 7, 8, 30));
  assert.ok(!text.includes(','), text);
  assert.match(text, /^\S+ \d{1,2} \S+ \d{2}:\d{2}/);
});

test('the job view: durations, run lines, the report foot and the running text', () => {
  const run = { id: '2', trigger: 'schedule', status: 'ok', started_ms: 10000, finished_ms: 22400, turns: 2, cost_usd: 0 };
  assert.equal(durationText(run), '12s');
  assert.equal(durationText({ ...run, finished_ms: 10100 }), '1s');
  assert.equal(durationText({ ...run, status: 'running', finished_ms: 0 }), '');
  assert.equal(runSubText({ ...run, status: 'attention' }), 'needs attention · schedule · 12s');
  assert.equal(runSubText({ ...run, status: 'running', finished_ms: 0 }), 'running · schedule');
  const at = () => 'Mon 4 May 09:00';
  assert.equal(runFootText(run, at), 'schedule run · Mon 4 May 09:00 · 12s · 2 turns · $0.000');
  assert.equal(runFootText({ ...run, turns: null, cost_usd: null }, at), 'schedule run · Mon 4 May 09:00 · 12s');
  assert.equal(runFootText({ ...run, cost_usd: 0.01485 }, at).endsWith(' · $0.015'), true);
  const texts = runningTexts(run, 15, () => '09:00');
  assert.equal(`${texts.before}3m 05s${texts.after}`, 'Running for 3m 05s (since 09:00). The report appears here when it finishes; the run stops itself after 15 minutes.');
  assert.equal(runningTexts(run, 0, () => '09:00').after, ' (since 09:00). The report appears here when it finishes.');
});

test('the job view header and the selected run', () => {
  const now = 1_000_000_000;
  const job = { enabled: true, schedule: 'daily at 09:00', next_ms: now + 5 * 60000, folder: '/w/site' };
  assert.equal(jobHeadText(job, now), 'daily at 09:00 · next in 5m · /w/site');
  assert.equal(jobHeadText({ ...job, next_ms: null }, now), 'daily at 09:00 · /w/site');
  assert.equal(jobHeadText({ ...job, enabled: false }, now), 'paused · /w/site');
  const runs = [{ id: 'b' }, { id: 'a' }];
  assert.equal(selectedRun(runs, 'a').id, 'a');
  assert.equal(selectedRun(runs, 'gone').id, 'b', 'a removed run falls back to the newest');
  assert.equal(selectedRun([], 'a'), null);
});
