// The turn view in the real window: a prompt of the stand-in claude edits a file of a repository,
// the session bar's changes button counts it and opens the view on that file's diff.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, fakeClaudeBin, useTestGit, desktopBus, startWindow } from './support.mjs';

function turnsHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  useTestGit(home);
  // The turn's record of a file is taken before the edit only while the edit waits for it, for at
  // most 0.4 s; as the real Claude Code does, the stand-in takes a while before its tool call.
  Object.assign(home.env, { PATH: `${bin}:/usr/bin:/bin`, FAKE_CLAUDE_THINK_MS: '2000' });
  const folder = join(home.root, 'proj');
  mkdirSync(folder);
  execFileSync('/bin/sh', ['-ec', 'git init -q && printf "one\\ntwo\\n" > a.txt && git add a.txt && git commit -qm one'], { cwd: folder, env: home.env });
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const settings = { notifyDone: false, notifyNeeds: false };
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings, ui: {} }));
  return { ...home, folder };
}

desktopBus();

describe('the turn view in the real window', { timeout: 150000 }, () => {
  const home = turnsHome();
  let driver;
  let id;

  const page = (body, args) => driver.run(body, args);
  const text = (css) => page(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [css]);
  const shown = (css) => page(`const node = document.querySelector(arguments[0]); done(Boolean(node) && !node.closest('[hidden]'))`, [css]);

  before(async () => {
    driver = await startWindow(home);
  });

  after(() => driver?.stop());

  test('a prompt that changed one file reads "1 file changed" in the session bar', async () => {
    await driver.click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; done(true);`, [home.folder]);
    await driver.click('#newGo');
    await waitFor('the header', () => shown('#barTitle'));
    id = await page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session)`);
    // Typed only once the stand-in reads its terminal raw: making it raw drops what came before.
    await waitFor('the state "ready"', async () => (await text('#barState')) === 'ready', 20000);
    assert.equal(await shown('#btnChanges'), false);
    await driver.invoke('session_write', { id, data: 'edit a.txt two TWO\r' });
    await waitFor('"1 file changed"', async () => (await shown('#btnChanges')) && (await text('#btnChanges')) === '1 file changed', 20000);
    assert.match(home.log(), /INFO {2}turn {2}\S{8} ended: 1 file\(s\) changed/);
  });

  test('the button opens the turn view on that file\'s diff', async () => {
    await page(`document.getElementById('btnChanges').click(); done(true);`);
    await waitFor('the turn view', () => shown('#turnview .tv-head'));
    const turn = await waitFor('the turn row', () =>
      page(`const row = document.querySelector('#turnview .tv-turn.sel');
        done(row && { label: row.querySelector('.tv-label').textContent, sub: row.querySelector('.tv-sub').textContent })`),
    );
    assert.equal(turn.label, 'edit a.txt two TWO');
    assert.match(turn.sub, /^\S+ \d\d:\d\d - 1 file changed$/);
    const name = await text('#barTitle');
    assert.equal(await text('#turnview .tv-where'), `${name} - ${home.folder}`);
    assert.equal(await text('#turnview .tv-file.sel .cm-fname'), 'a.txt');
    const diff = await waitFor('the diff', () =>
      page(`const box = document.querySelector('#turnview .tv-diff');
        done(box.querySelector('.dv-row') && { head: box.querySelector('.dv-head').textContent, text: box.textContent, toolbar: box.querySelector('.cm-toolbar').textContent })`),
    );
    assert.equal(diff.head, 'before a.txtafter a.txt');
    assert.match(diff.text, /two/);
    assert.match(diff.text, /TWO/);
    assert.match(diff.toolbar, /1 change/);
    assert.match(diff.toolbar, /Ignore whitespace/);
    await driver.screenshot('turn-view');

    // The session's next turn shows in the open view without reopening it.
    await driver.invoke('session_write', { id, data: 'edit a.txt one ONE\r' });
    await waitFor('the second turn in the open view', () => page(`done(document.querySelectorAll('#turnview .tv-turn').length === 2)`), 20000);

    // Escape closes it; the console is back.
    await page(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); done(true);`);
    await waitFor('the view to close', async () => !(await shown('#turnview .tv-head')));
    assert.equal(await shown('#btnChanges'), true);
  });
});
