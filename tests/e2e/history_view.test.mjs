// The local history view in the real window, opened from the commit view of a scripted repository:
// snapshots saved by hand and taken before a prompt, saving one with an empty name, and a file's
// Restore with the safety snapshot it leaves in the list.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, useTestGit, desktopBus, startWindow } from './support.mjs';

function historyHome() {
  const home = tempHome();
  const work = join(home.root, 'W');
  useTestGit(home);
  const sh = (folder, script) => {
    mkdirSync(folder, { recursive: true });
    return execFileSync('/bin/sh', ['-ec', script], { cwd: folder, env: home.env, encoding: 'utf8' }).trim();
  };
  sh(join(work, 'app'), 'git init -q && echo one > a.txt && git add a.txt && git commit -qm one && echo two > a.txt');
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [work], sessions: [], activeId: null, settings: {}, ui: { panel: 'git' } }),
  );
  return { ...home, work, sh };
}

desktopBus();

describe('the local history view in the real window', { timeout: 180000 }, () => {
  const home = historyHome();
  const app = join(home.work, 'app');
  let driver;
  const page = (body, args) => driver.run(body, args);
  const rows = () =>
    page(`done([...document.querySelectorAll('#histview .hv-snap')].map((row) => ({
      title: row.querySelector('.hv-snap-title').textContent, sub: row.querySelector('.hv-sub').textContent,
      selected: row.classList.contains('sel') })))`);
  const store = () => join(home.data, 'history', readdirSync(join(home.data, 'history')).find((name) => name.endsWith('.git')));
  // Header buttons through the page: a start-up banner may lie over a view's header.
  const press = (css) => page(`document.querySelector(arguments[0]).click(); done(true);`, [css]);
  const shot = (name) => driver.screenshot(name);
  const okDialog = async (id) => {
    await waitFor(`the ${id} dialog`, () => page(`done(document.getElementById(arguments[0]).open)`, [id]));
    await driver.click(`#${id} button.primary`);
  };

  before(async () => {
    driver = await startWindow(home);
    await driver.bridgeReady();
    // One snapshot saved by hand, and one made to look as turn recording leaves it before a prompt.
    const first = await driver.invoke('history_snapshot', { folder: app, label: 'first' });
    assert.equal(first.ok, true, first.error);
    const prompt = await driver.invoke('history_snapshot', { folder: app, label: 'Before: fix the parser' });
    const ref = home.sh(app, `git --git-dir='${store()}' for-each-ref --count=1 --sort=-refname --format='%(refname)' refs/snap`);
    home.sh(app, `git --git-dir='${store()}' update-ref ${ref.replace('-manual', '-auto')} ${prompt.value.id} && git --git-dir='${store()}' update-ref -d ${ref}`);
  });
  after(() => driver?.stop());

  test('opens from the commit view with the repository\'s snapshots', async () => {
    await waitFor('the Git pane', () => page(`done(document.querySelectorAll('#gitList .git-repo').length === 1)`), 30000);
    await page(`document.querySelector('#gitList .git-repo .git-repo-head').click(); done(true);`);
    await waitFor('the commit window button', () =>
      page(`const button = document.querySelector('#gitList [data-repo-act="commitwin"]'); button?.click(); done(Boolean(button));`),
    );
    await waitFor('the commit view', () => page(`done(!document.getElementById('commitview').hidden)`));
    await press('#commitview [data-cm="history"]');
    await waitFor('the history view', () => page(`done(!document.getElementById('histview').hidden && document.getElementById('commitview').hidden)`));
    const shown = await waitFor('two snapshots', async () => {
      const list = await rows();
      return list.length === 2 && list;
    });
    assert.deepEqual(shown.map((row) => row.title), ['fix the parser', 'first']);
    assert.match(shown[0].sub, / - before a prompt$/);
    assert.match(shown[1].sub, / - saved by you$/);
    assert.equal(shown[0].selected, true);
    assert.equal(await page(`done(document.querySelector('#histview .hv-folder').textContent)`), app);
    await waitFor('the same files', () =>
      page(`done(document.querySelector('#histview .hv-files').textContent.includes('The files are exactly as they were in this snapshot.'))`),
    );
  });

  test('"Save a snapshot now" with an empty name saves "Snapshot"', async () => {
    await press('#histview [data-hv="save"]');
    await okDialog('dlgText');
    await waitFor('the saved note', () => page(`done(document.querySelector('#histview .cm-note.ok')?.textContent === 'Saved "Snapshot".')`));
    const list = await rows();
    assert.deepEqual(list.map((row) => row.title), ['Snapshot', 'fix the parser', 'first']);
    assert.match(list[0].sub, / - saved by you$/);
  });

  test('a file\'s Restore puts it back and the list gains a "before a restore" row', async () => {
    writeFileSync(join(app, 'a.txt'), 'three\n');
    await page(`[...document.querySelectorAll('#histview .hv-snap')].find((row) => row.textContent.includes('first')).click(); done(true);`);
    await waitFor('the changed file', () => page(`done(Boolean(document.querySelector('#histview .hv-file[data-file="a.txt"]')))`));
    assert.equal(await page(`done(document.querySelector('#histview .hv-file').title)`), 'changed since: a.txt');
    await waitFor('its diff', () => page(`done(document.querySelector('#histview .hv-diff .dv-head')?.textContent.includes('snapshot a.txt'))`));
    await shot('history-view-diff');
    await driver.click('#histview .hv-file [data-hv="restorefile"]');
    await okDialog('dlgConfirm');
    await waitFor('the restore note', () => page(`done(document.querySelector('#histview .cm-note.ok')?.textContent.startsWith('Restored 1 file.'))`));
    assert.equal(readFileSync(join(app, 'a.txt'), 'utf8'), 'two\n');
    const list = await waitFor('the safety snapshot', async () => {
      const shown = await rows();
      return shown.length === 4 && shown;
    });
    assert.match(list[0].sub, / - before a restore$/);
    assert.equal(list[0].title, 'Before restoring: first');
    assert.equal(list.find((row) => row.selected)?.title, 'first');
    await shot('history-view');
    await page(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await waitFor('the view closed', () => page(`done(document.getElementById('histview').hidden)`));
  });
});
