// The tries view in the real window: a task started as two parallel tries of the stand-in claude,
// each in its own worktree, compared side by side and kept out of the Git pane; one try taken into
// the main folder; the take undone from the turn view's "Revert this turn"; the worktrees removed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, fakeClaudeBin, useTestGit, desktopBus, startWindow } from './support.mjs';

function triesHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  useTestGit(home);
  // The turn's record of a file is taken before the edit only while the edit waits for it, for at
  // most 0.4 s; as the real Claude Code does, the stand-in takes a while before its tool call.
  Object.assign(home.env, { PATH: `${bin}:/usr/bin:/bin`, FAKE_CLAUDE_THINK_MS: '3000' });
  const folder = join(home.root, 'proj');
  mkdirSync(folder);
  execFileSync('/bin/sh', ['-ec', 'git init -q && printf "one\\n" > a.txt && git add a.txt && git commit -qm one'], { cwd: folder, env: home.env });
  // Claude's trust of the folder, which worktree sessions need.
  writeFileSync(join(home.env.HOME, '.claude.json'), JSON.stringify({ projects: { [folder]: { hasTrustDialogAccepted: true } } }));
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const settings = { notifyDone: false, notifyNeeds: false };
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings, ui: {} }));
  return { ...home, folder };
}

desktopBus();

describe('the tries view in the real window', { timeout: 180000 }, () => {
  const home = triesHome();
  let driver;

  const page = (body, args) => driver.run(body, args);
  const text = (css) => page(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [css]);
  const shown = (css) => page(`const node = document.querySelector(arguments[0]); done(Boolean(node) && !node.closest('[hidden]'))`, [css]);
  const okDialog = async () => {
    await waitFor('the confirmation', () => page(`done(document.getElementById('dlgConfirm').open)`));
    await driver.click('#dlgConfirm .dlg-ok');
  };
  const tries = () =>
    page(`done([...document.querySelectorAll('#tryview .tr-try')].map((row) => ({
      name: row.querySelector('.tr-name').textContent,
      sum: row.querySelector('.tr-sum').textContent,
      files: [...row.querySelectorAll('.tv-file')].map((file) => file.dataset.file),
    })))`);

  before(async () => {
    driver = await startWindow(home);
  });

  after(() => driver?.stop());

  test('a group started with two tries shows both with what they changed', async () => {
    await driver.click('#btnNew');
    await page(
      `document.getElementById('newCwd').value = arguments[0];
       document.getElementById('newPrompt').value = 'write b.txt made by a try';
       const tries = document.getElementById('newTries');
       tries.value = '2';
       tries.dispatchEvent(new Event('change'));
       done(true);`,
      [home.folder],
    );
    await driver.click('#newGo');
    // Each try's prompt writes b.txt in its own worktree and its turn ends.
    await waitFor('both turns', () => (home.log().match(/INFO {2}turn {2}\S{8} ended: 1 file\(s\) changed/g) ?? []).length === 2, 30000);
    await waitFor('the worktree folders in the records', () =>
      page(`done(document.querySelectorAll('.tb-console').length === 2)`),
    );
    await driver.click('#btnMore');
    await driver.click('#barMenu [data-item="tries"]');
    await waitFor('the tries view', () => shown('#tryview .tv-head'));
    const rows = await waitFor('two summaries', async () => {
      const list = await tries();
      // A refresh while one is under way drops the earlier answer: clicking again before the answer
      // came would never let one arrive on a machine where a comparison takes longer than a step.
      const comparing = (await text('#tryview .tr-busy')) !== '';
      if (!comparing && list.some((row) => row.sum === '')) await page(`document.querySelector('#tryview [data-tr="refresh"]').click(); done(true);`);
      return list.length === 2 && list.every((row) => row.sum !== '') && list;
    }, 20000);
    assert.deepEqual(rows, [
      { name: 'Try 1', sum: '1 file, +1 -0', files: ['b.txt'] },
      { name: 'Try 2', sum: '1 file, +1 -0', files: ['b.txt'] },
    ]);
    assert.equal(await text('#tryview .tv-where'), `write b.txt made by a try - ${home.folder}`);
    // Enabled once no comparison is under way: both tries have a summary without error.
    await waitFor('judging enabled', () => page(`done(!document.querySelector('#tryview [data-tr="judge"]').disabled)`));
    const head = await waitFor('the first diff', () => text('#tryview .tv-diff .dv-head'));
    assert.equal(head, 'start b.txttry 1 b.txt');
    await driver.screenshot('tries-view');
  });

  test('the Git pane lists none of the tries\' worktrees as files to add', async () => {
    const exclude = readFileSync(join(home.folder, '.git', 'info', 'exclude'), 'utf8');
    assert.match(exclude, /^\/\.claude\/worktrees\/$/m);
    await driver.click('#rail [data-pane="git"]');
    const repoRow = `#gitList .git-repo[data-path="${home.folder}"]`;
    const files = await waitFor('the repository opened', () => page(`const repo = document.querySelector(arguments[0]);
      if (repo && !repo.classList.contains('open')) repo.querySelector('.git-repo-head').click();
      const list = repo?.querySelector('.git-files');
      done(list ? [...list.querySelectorAll('.git-file')].map((row) => row.dataset.file) : null);`, [repoRow]), 30000);
    assert.deepEqual(files, []);
    assert.equal(await page(`done(document.querySelector(arguments[0] + ' .git-group-head'))`, [repoRow]), null, 'no group to tick');
    await driver.click('#rail [data-pane="active"]');
  });

  test('"Take this try" copies its file into the main folder', async () => {
    await driver.click('#tryview .tr-try [data-tr="take"]');
    await okDialog();
    await waitFor('the note', async () => (await text('#tryview .cm-note.ok')) === 'Copied 1 file into the main folder as uncommitted changes.');
    assert.equal(readFileSync(join(home.folder, 'b.txt'), 'utf8'), 'made by a try\n');
    assert.match(home.log(), /INFO {2}tries \S{8} applied: 1 file\(s\), 0 left alone/);
  });

  test('the turn view\'s "Revert this turn" undoes the take and lists the revert', async () => {
    await page(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await waitFor('the view to close', async () => !(await shown('#tryview .tv-head')));
    await page(`document.getElementById('btnChanges').click(); done(true);`);
    await waitFor('the take as the selected turn', async () => (await text('#turnview .tv-turn.sel .tv-label')) === 'Took try 1 into the main folder');
    await driver.click('#turnview [data-tv="revertTurn"]');
    await okDialog();
    await waitFor('the note', async () => (await text('#turnview .cm-note.ok')) === 'Restored 1 file.');
    assert.equal(existsSync(join(home.folder, 'b.txt')), false);
    const labels = await waitFor('the revert turn', async () => {
      const list = await page(`done([...document.querySelectorAll('#turnview .tv-turn.revert .tv-label')].map((label) => label.textContent))`);
      return list.includes('Reverted 1 file from: Took try 1 into the main folder') && list;
    });
    assert.ok(labels.includes('Took try 1 into the main folder'));
    await driver.screenshot('turn-view-reverted');
  });
  test('removing a try\'s worktree keeps the view open with its note; the last one takes the exclude line along', async () => {
    const excludeLine = () => /^\/\.claude\/worktrees\/$/m.test(readFileSync(join(home.folder, '.git', 'info', 'exclude'), 'utf8'));
    const openTries = async () => {
      await driver.click('#btnMore');
      await driver.click('#barMenu [data-item="tries"]');
      await waitFor('the tries view', () => shown('#tryview .tv-head'));
    };
    await page(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await waitFor('the turn view closed', () => shown('#barTitle'));
    // A try's worktree goes only once its session has ended: exit in each console.
    for (const n of [1, 2]) {
      await openTries();
      await page(`[...document.querySelectorAll('#tryview .tr-try')].find((row) => row.querySelector('.tr-name').textContent === arguments[0])
        .querySelector('.tr-try-head').click(); done(true);`, [`Try ${n}`]);
      await waitFor('its console', () => shown('.tb-console:not([hidden]) .xterm-helper-textarea'));
      await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', 'exit\uE007');
      await waitFor('the session ended', async () => (await text('#barState')) === 'ended');
    }
    await openTries();
    const removeTry = async (n) => {
      const session = await page(`done([...document.querySelectorAll('#tryview .tr-try')]
        .find((row) => row.querySelector('.tr-name').textContent === arguments[0])?.dataset.session)`, [`Try ${n}`]);
      const button = `#tryview .tr-try[data-session="${session}"] [data-tr="remove"]`;
      await waitFor(`Remove of try ${n} enabled`, () => page(`const b = document.querySelector(arguments[0]); done(Boolean(b) && !b.disabled)`, [button]));
      await driver.click(button);
      await okDialog();
      // Its new file was never committed: the second question.
      await waitFor('the question about uncommitted work', () => page(`done(document.getElementById('dlgConfirm').open)`));
      await driver.click('#dlgConfirm .dlg-ok');
      await waitFor('the note', async () => (await text('#tryview .cm-note.ok')) === `Removed try ${n}'s worktree.`);
      assert.equal(await shown('#tryview .tv-head'), true, 'the view stays');
      assert.equal(readdirSync(join(home.folder, '.claude', 'worktrees')).length, 2 - n);
    };
    await removeTry(1);
    assert.deepEqual((await tries()).map((row) => row.name), ['Try 2']);
    assert.equal(excludeLine(), true, 'kept while a try is left');
    await driver.screenshot('tries-view-removed');
    await removeTry(2);
    assert.equal(await text('#tryview .tr-list .tv-empty'), 'These tries are no longer open.');
    assert.equal(excludeLine(), false, 'gone with the last try');
  });
});
