// The Jobs pane, the job dialog and the job view in the real window: a weekly job made from the
// schedule controls, saved without its secret's value, listed with its next run, edited, run (by
// the fake claude) and shown in the job view while it runs, its report read there and its
// conversation continued, then deleted while its view is open.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildDir, tempHome, waitFor, startWindow } from './support.mjs';

const CHART = '{"type":"bar","title":"Views per day","labels":["Mon","Tue"],"series":[{"name":"views","values":[120,98]}]}';

describe('the Jobs pane', () => {
  const home = tempHome();
  const folder = join(home.root, 'work', 'site');
  mkdirSync(folder, { recursive: true });
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  symlinkSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'fake-claude'), join(bin, 'claude'));
  const record = join(home.root, 'claude-record.jsonl');
  Object.assign(home.env, {
    PATH: `${bin}:${process.env.PATH}`,
    FAKE_CLAUDE_RECORD: record,
    FAKE_CLAUDE_JOB: JSON.stringify({
      result: `## Views\n\n\`\`\`chart\n${CHART}\n\`\`\`\nSTATUS: ok - views are up`,
      members: { total_cost_usd: 0 },
      sleep: 3,
    }),
  });
  const claudeStarts = () =>
    existsSync(record)
      ? readFileSync(record, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)).filter((line) => line.event === 'start')
      : [];
  const jobsFile = join(home.data, 'jobs.json');
  const storedJobs = () => (existsSync(jobsFile) ? JSON.parse(readFileSync(jobsFile, 'utf8')) : null);
  let driver;

  const js = (body, args = []) => driver.run(body, args);
  const text = (selector) => js(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [selector]);
  const click = (selector) => js(`document.querySelector(arguments[0]).click(); done(true);`, [selector]);
  // Types into a field as the user does: the value, then its input and change events.
  const type = (id, value) =>
    js(
      `const field = document.getElementById(arguments[0]);
       field.value = arguments[1];
       field.dispatchEvent(new Event('input', { bubbles: true }));
       field.dispatchEvent(new Event('change', { bubbles: true }));
       done(true);`,
      [id, value],
    );
  const screenshot = async (name) => {
    await js(`requestAnimationFrame(() => requestAnimationFrame(() => done(true)))`);
    const png = await driver.request('GET', `/session/${driver.session}/screenshot`);
    const shots = join(buildDir, 'tests', 'screenshots');
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, name), Buffer.from(png, 'base64'));
  };
  const dialogOpen = () => js(`done(document.getElementById('dlgJob')?.open === true)`);

  before(async () => {
    driver = await startWindow(home, { ready: '#rail [data-pane="jobs"]' });
    await click('#rail [data-pane="jobs"]');
  });

  after(() => driver?.stop());

  test('a weekly job from the schedule controls, saved without its secret value', async () => {
    await waitFor('the empty list', async () => (await text('#jobList .list-empty'))?.startsWith('No scheduled jobs yet.'));
    assert.equal(await text('#panelActions [data-pa="new"]'), '＋ New job');
    await click('#panelActions [data-pa="new"]');
    await waitFor('the job dialog', dialogOpen);
    assert.equal(await text('#jobTitle'), 'New scheduled job');

    await type('jobName', 'Weekly numbers');
    await type('jobFolder', folder);
    await type('jobPrompt', 'Report the numbers of the week.');
    await type('jobPreset', 'weekly');
    await type('jobDay', '0');
    await type('jobTime', '08:30');
    assert.equal(await js(`done(document.getElementById('jobCron').value)`), '30 8 * * 0');
    const preview = await waitFor('the preview', async () => {
      const line = await text('#jobPreview');
      return line?.startsWith('every Sunday at 08:30 · next: ') && line;
    });
    assert.equal(preview.split(', ').length, 3, preview);

    await click('#jobAddSecret');
    await js(
      `const row = document.querySelector('#jobSecrets .job-secret:last-child');
       row.querySelector('.secret-name').value = 'API_TOKEN';
       row.querySelector('.secret-value').value = 's3cr3t-value';
       done(true);`,
    );
    await screenshot('job-dialog.png');
    await click('#jobSave');
    await waitFor('the dialog to close', async () => !(await dialogOpen()));

    const jobs = storedJobs();
    assert.equal(jobs.length, 1);
    assert.equal(jobs[0].cron, '30 8 * * 0');
    assert.equal(jobs[0].folder, folder);
    assert.deepEqual(jobs[0].secrets.map((secret) => secret.name), ['API_TOKEN']);
    assert.ok(!readFileSync(jobsFile, 'utf8').includes('s3cr3t-value'));

    const sub = await waitFor('the row', () => text('#jobList .job-row .job-sub'));
    assert.match(sub, /^every Sunday at 08:30 · next in \d+[mhd]$/);
    assert.equal(await text('#jobList .job-row .job-last'), 'never run');
    await screenshot('jobs-pane.png');
  });

  test('editing keeps the stored secret; a new row without a value is refused', async () => {
    const sealed = storedJobs()[0].secrets[0].sealed;
    await click('#jobList .job-row [data-edit]');
    await waitFor('the job dialog', dialogOpen);
    assert.equal(await text('#jobTitle'), 'Edit job - Weekly numbers');
    assert.equal(await js(`done(document.getElementById('jobPreset').value + ' ' + document.getElementById('jobDay').value)`), 'weekly 0');
    assert.equal(
      await js(`done(document.querySelector('#jobSecrets .secret-value').placeholder)`),
      'stored - leave empty to keep',
    );
    await click('#jobAddSecret');
    await js(`document.querySelector('#jobSecrets .job-secret:last-child .secret-name').value = 'NEW_ONE'; done(true);`);
    await click('#jobSave');
    assert.equal(await text('#jobErr'), 'Enter a value for NEW_ONE (or remove that row).');
    await click('#jobSecrets .job-secret:last-child button');
    await type('jobPreset', 'custom');
    await type('jobCron', '5-3 * * * *');
    await waitFor('the schedule error', async () => (await text('#jobPreview')) === '5-3 is outside 0-59');
    await click('#jobSave');
    await waitFor('the save error', async () => (await text('#jobErr')) === '5-3 is outside 0-59');
    assert.ok(await dialogOpen());
    await type('jobCron', '0 9 * * 1');
    await click('#jobSave');
    await waitFor('the dialog to close', async () => !(await dialogOpen()));
    const job = storedJobs()[0];
    assert.equal(job.cron, '0 9 * * 1');
    assert.equal(job.secrets[0].sealed, sealed);
  });

  test('run now, the job view of the run, and its conversation continued as a session', async () => {
    await click('#jobList .job-row [data-run]');
    // The first run, opened while it runs, is the one shown.
    await waitFor('the running row', () => js(`done(Boolean(document.querySelector('#jobList .job-row.running')))`));
    await click('#jobList .job-row .row-name');
    const running = await waitFor('the running report', () => text('#jobview .jv-running'));
    assert.match(running, /^Running for \d+s \(since [^)]+\)\. The report appears here when it finishes(; the run stops itself after \d+ minutes)?\.$/);
    assert.equal(await js(`done(document.querySelector('#jobview .jv-run.sel')?.classList.contains('st-running') ?? false)`), true);
    await screenshot('job-view-running.png');
    await click('#jobview [data-jv="close"]');
    const last = await waitFor('the finished run in the row', async () => {
      const line = await text('#jobList .job-row .job-last');
      return line?.startsWith('ok ') && line;
    });
    assert.match(last, /^ok (now|\d+m ago) · views are up$/);

    await click('#jobList .job-row .row-name');
    await waitFor('the job view', async () => (await text('#jobview .jv-title')) === '⏱ Weekly numbers');
    await waitFor('the run row', async () => (await js(`done(document.querySelectorAll('#jobview .jv-run').length)`)) === 1);
    assert.match(await text('#jobview .jv-run .jv-sub'), /^ok · manual · \d+s$/);
    assert.equal(await text('#jobview .jv-status'), 'ok - views are up');
    assert.equal(await js(`done(document.querySelectorAll('#jobview .jv-report figure.chart svg').length)`), 1);
    assert.equal(await text('#jobview .jv-report h3'), 'Views');
    const foot = await text('#jobview .jv-foot');
    assert.ok(foot.startsWith('manual run · ') && foot.endsWith(' · 2 turns · $0.000'), foot);
    await screenshot('job-view.png');

    assert.equal(
      await js(`done(document.querySelector('#jobview [data-jv="continue"]')?.title ?? null)`),
      "Resume this run's conversation as a normal session to dig deeper",
    );
    const runs = await js(`window.__TB__.core.invoke('job_runs', { id: arguments[0] }).then(done)`, [storedJobs()[0].id]);
    const session = runs[0].session_id;
    await click('#jobview [data-jv="continue"]');
    await waitFor('the view to close', async () => (await js(`done(document.getElementById('jobview').hidden)`)) === true);
    assert.equal(await text(`#pane-active .row[data-id="${session}"] .row-name`), 'Weekly numbers (job run)');
    const resumed = await waitFor('claude --resume', () => claudeStarts().find((start) => start.argv.includes('--resume')));
    assert.equal(resumed.argv[resumed.argv.indexOf('--resume') + 1], session);
  });

  test('delete asks twice, and the open job view says the job is gone', async () => {
    await click('#jobList .job-row .row-name');
    await waitFor('the job view', async () => (await text('#jobview .jv-title')) === '⏱ Weekly numbers');
    await driver.click('#jobview [data-jv="edit"]');
    await waitFor('the job dialog', dialogOpen);
    await click('#jobDelete');
    assert.equal(await text('#jobDelete'), 'Click again to delete');
    assert.equal(storedJobs().length, 1);
    await click('#jobDelete');
    await waitFor('the dialog to close', async () => !(await dialogOpen()));
    assert.deepEqual(storedJobs(), []);
    await waitFor('the empty list', async () => (await text('#jobList .list-empty'))?.startsWith('No scheduled jobs yet.'));
    await waitFor('the view of a gone job', async () => (await text('#jobview')) === 'This job no longer exists.');
    assert.equal(await js(`done(document.querySelectorAll('#jobview [data-jv]').length)`), 0, 'no buttons left');
    await screenshot('job-view-gone.png');
  });
});
