// The Jobs pane and the job dialog in the real window: a weekly job made from the schedule
// controls, saved without its secret's value, listed with its next run, edited, run and deleted.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { WebDriver, buildDir, tempHome, waitFor } from './support.mjs';

describe('the Jobs pane', () => {
  const home = tempHome();
  const folder = join(home.root, 'work', 'site');
  mkdirSync(folder, { recursive: true });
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
    driver = await WebDriver.start(home.env, ['--automation']);
    await js(`const wait = () => (document.querySelector('#rail [data-pane="jobs"]') ? done(true) : setTimeout(wait, 20)); wait();`);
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

  test('run now logs what this build lacks; delete asks twice', async () => {
    await click('#jobList .job-row [data-run]');
    await waitFor('the run line in the log', () => /WARN  ui    run job: .*job_run/.test(home.log()));

    await click('#jobList .job-row [data-edit]');
    await waitFor('the job dialog', dialogOpen);
    await click('#jobDelete');
    assert.equal(await text('#jobDelete'), 'Click again to delete');
    assert.equal(storedJobs().length, 1);
    await click('#jobDelete');
    await waitFor('the dialog to close', async () => !(await dialogOpen()));
    assert.deepEqual(storedJobs(), []);
    await waitFor('the empty list', async () => (await text('#jobList .list-empty'))?.startsWith('No scheduled jobs yet.'));
  });
});
