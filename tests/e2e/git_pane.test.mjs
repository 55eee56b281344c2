// The Git pane and the commit view in the real window, on scripted repositories with a bare local
// origin: the repository list, ticking a file, committing from the commit view, the file-row limit,
// the look of a partly staged file and a disabled button in every theme, and a splitter's width
// across restarts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, useTestGit, desktopBus, startWindow } from './support.mjs';

// A workspace W: "app" with one changed file and a bare origin, "many" with 61 new files, and a
// decoy repository under node_modules.
function gitHome() {
  const home = tempHome();
  const work = join(home.root, 'W');
  useTestGit(home);
  const sh = (folder, script) => {
    mkdirSync(folder, { recursive: true });
    return execFileSync('/bin/sh', ['-ec', script], { cwd: folder, env: home.env, encoding: 'utf8' }).trim();
  };
  sh(join(home.root, 'origin.git'), 'git init -q --bare');
  sh(join(work, 'app'), `git init -q && git remote add origin ../../origin.git
    echo one > a.txt && git add a.txt && git commit -qm one && git push -q -u origin main
    echo two > a.txt`);
  sh(join(work, 'many'), 'git init -q && echo x > keep && git add keep && git commit -qm base && for i in $(seq 1 61); do echo $i > f$i.txt; done');
  sh(join(work, 'node_modules', 'dep'), 'git init -q');
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [work], sessions: [], activeId: null, settings: {}, ui: { panel: 'git' } }),
  );
  return { ...home, work, sh };
}

desktopBus();

describe('the Git pane in the real window', { timeout: 180000 }, () => {
  const home = gitHome();
  const app = join(home.work, 'app');
  let driver;

  const page = (body, args) => driver.run(body, args);
  const click = (css) => driver.click(css);
  const shot = (name) => driver.screenshot(name);
  const repoRow = (name) => `#gitList .git-repo[data-path="${join(home.work, name)}"]`;
  const start = async () => {
    driver = await startWindow(home);
    await waitFor('the Git pane', () => page(`done(document.querySelectorAll('#gitList .git-repo').length)`), 30000);
  };
  const leftWidth = () => page(`done(Math.round(document.querySelector('#commitview .cm-left').getBoundingClientRect().width))`);
  const openCommitView = async () => {
    await page(`const repo = document.querySelector(arguments[0]);
      if (!repo.classList.contains('open')) repo.querySelector('.git-repo-head').click();
      done(true);`, [repoRow('app')]);
    await waitFor('the commit window button', () =>
      page(`const button = document.querySelector(arguments[0] + ' [data-repo-act="commitwin"]'); button?.click(); done(Boolean(button));`, [repoRow('app')]),
    );
    await waitFor('the commit view', () => page(`done(!document.getElementById('commitview').hidden && document.querySelector('#commitview .cm-title').textContent.includes(' - '))`));
  };

  before(start);
  after(() => driver?.stop());

  test('lists the repositories with their change counts, not the decoy', async () => {
    const rows = await waitFor('two repositories', async () => {
      const found = await page(`done([...document.querySelectorAll('#gitList .git-repo')].map((row) => ({
        path: row.dataset.path, changes: row.querySelector('.git-changes')?.textContent ?? '' })))`);
      return found.length === 2 && found;
    });
    rows.sort((a, b) => a.path.localeCompare(b.path));
    assert.deepEqual(rows, [
      { path: app, changes: '●1' },
      { path: join(home.work, 'many'), changes: '●61' },
    ]);
    assert.equal(await page(`done(document.getElementById('gitFilter').placeholder)`), 'Filter repos');
  });

  test('ticking a file stages it; a message and "Commit" in the commit view commit it', async () => {
    await page(`document.querySelector(arguments[0] + ' .git-repo-head').click(); done(true);`, [repoRow('app')]);
    const box = `${repoRow('app')} .git-file[data-file="a.txt"] input[type="checkbox"]`;
    await waitFor('the file row', () => page(`done(Boolean(document.querySelector(arguments[0])))`, [box]));
    await click(box);
    await waitFor('a.txt staged', () => home.sh(app, 'git diff --cached --name-only') === 'a.txt');
    // The list comes back with the box ticked.
    await waitFor('the ticked box', () => page(`done(document.querySelector(arguments[0])?.checked === true)`, [box]));

    await click(`${repoRow('app')} [data-repo-act="commitwin"]`);
    await waitFor('the commit view', () => page(`done(!document.getElementById('commitview').hidden && document.querySelectorAll('#cmLists .cm-file').length === 1)`));
    await waitFor('the staged hunk', () => page(`done(document.querySelectorAll('#cmRight .cm-hunk').length === 1)`));
    await shot('git-commit-view');
    const message = await driver.element('#cmMessage');
    await driver.request('POST', `/session/${driver.session}/element/${message}/value`, { text: 'Fix the parser' });
    await waitFor('the ready commit button', () => page(`done(!document.querySelector('#commitview [data-cm="commit"]').disabled)`));
    await click('#commitview [data-cm="commit"]');
    const note = await waitFor('the commit note', () => page(`done(document.querySelector('#cmLists .cm-note.ok')?.textContent)`));
    const short = home.sh(app, 'git log -1 --format=%h');
    assert.equal(note, `Committed ${short} Fix the parser`);
    assert.equal(home.sh(app, 'git log -1 --format=%s'), 'Fix the parser');
    assert.equal(await page(`done(document.getElementById('cmMessage').value)`), '');
    // A start-up banner may lie over the view's header; Escape outside a text field closes it too.
    await page(`document.activeElement.blur(); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await waitFor('the commit view closed', () => page(`done(document.getElementById('commitview').hidden)`));
  });

  test('61 changed files show 60 rows and "Show 1 more"', async () => {
    await page(`document.querySelector(arguments[0] + ' .git-repo-head').click(); done(true);`, [repoRow('many')]);
    const shown = await waitFor('the file rows', async () => {
      const facts = await page(`const repo = document.querySelector(arguments[0]);
        done({ rows: repo.querySelectorAll('.git-file').length, more: repo.querySelector('[data-act="showmore"]')?.textContent ?? null });`, [repoRow('many')]);
      return facts.rows > 0 && facts;
    });
    assert.deepEqual(shown, { rows: 60, more: 'Show 1 more' });
    await shot('git-pane');
    await click(`${repoRow('many')} [data-act="showmore"]`);
    assert.equal(await page(`done(document.querySelectorAll(arguments[0] + ' .git-file').length)`, [repoRow('many')]), 61);
  });

  test('a partly staged file and a disabled button look so in every theme', async () => {
    home.sh(app, 'echo three > a.txt && git add a.txt && echo four > a.txt');
    const mixed = `${repoRow('app')} .git-file[data-file="a.txt"] input[type="checkbox"]`;
    const commit = `${repoRow('app')} [data-act="commit"]`;
    await waitFor('the partly staged file', async () => {
      const shown = await page(`done(document.querySelector(arguments[0])?.indeterminate === true)`, [mixed]);
      if (!shown) await page(`document.querySelector('#panelActions [data-pa="rescan"]')?.click(); done(false);`);
      return shown;
    });
    assert.equal(await page(`done(document.querySelector(arguments[0]).disabled)`, [commit]), true, 'no message yet');
    // The pixels of an element in a picture of the window, read back through a canvas of the page.
    const elementShot = async (css) => {
      await page(`requestAnimationFrame(() => requestAnimationFrame(() => done(true)))`);
      const png = await driver.request('GET', `/session/${driver.session}/screenshot`);
      return page(`const box = document.querySelector(arguments[0]).getBoundingClientRect();
        const picture = new Image();
        picture.onload = () => {
          const canvas = document.createElement('canvas');
          canvas.width = picture.width;
          canvas.height = picture.height;
          const context = canvas.getContext('2d');
          context.drawImage(picture, 0, 0);
          const scale = picture.width / innerWidth;
          const pixels = context.getImageData(Math.floor(box.left * scale), Math.floor(box.top * scale),
            Math.ceil(box.width * scale), Math.ceil(box.height * scale)).data;
          done(Array.from(pixels).join(','));
        };
        picture.src = 'data:image/png;base64,' + arguments[1];`, [css, png]);
    };
    // The same element drawn in its state and out of it, in place: the two must differ. The page
    // draws its lists anew now and then (every 30 s, and on a rescan), which puts back a fresh
    // element in its state: a pair of pictures with such a drawing between them is taken again.
    const looksOwn = async (css, property, value) => {
      for (let attempt = 1; ; attempt++) {
        await page(`window.__shot = document.querySelector(arguments[0]); done(true);`, [css]);
        const own = await elementShot(css);
        await page(`document.querySelector(arguments[0])[arguments[1]] = !arguments[2]; done(true);`, [css, property, value]);
        const other = await elementShot(css);
        const undrawn = await page(`const element = document.querySelector(arguments[0]);
          const same = element === window.__shot && element[arguments[1]] === !arguments[2];
          element[arguments[1]] = arguments[2];
          done(same);`, [css, property, value]);
        if (undrawn) return own !== other;
        assert.ok(attempt < 5, `${css} was drawn anew during every pair of pictures`);
      }
    };
    const pickTheme = async (theme) => {
      await driver.click('#btnSettings');
      await waitFor('the settings', () => page(`done(document.getElementById('dlgSettings').open)`));
      await driver.click('#stab-appearance');
      await page(`const pick = document.getElementById('setTheme'); pick.value = arguments[0];
        pick.dispatchEvent(new Event('change', { bubbles: true })); done(true);`, [theme]);
      await driver.chord('\uE00C');
      await waitFor('the settings closed', () => page(`done(!document.getElementById('dlgSettings').open && document.documentElement.dataset.theme === arguments[0])`, [theme]));
      // The pointer away from everything, so no hover look takes part.
      await driver.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: 1, y: 1, origin: 'viewport' }] }]);
    };
    await pickTheme('zureve-dark');
    const themes = await page(`done([...document.querySelectorAll('#setTheme option')].map((option) => option.value).filter((id) => id !== 'system'))`);
    assert.equal(themes.length, 10);
    const plain = [];
    for (const theme of themes) {
      await pickTheme(theme);
      if (!(await looksOwn(mixed, 'indeterminate', true))) plain.push(`${theme}: partly staged box`);
      if (!(await looksOwn(commit, 'disabled', true))) plain.push(`${theme}: disabled Commit`);
      if (theme === 'zureve-light' || theme === 'zureve-dark') await shot(`git-pane-mixed-${theme}`);
      // The Phone pane's buttons, disabled with no phone paired.
      await driver.click('#rail [data-pane="phone"]');
      await waitFor('the Phone pane', () => page(`done(!document.getElementById('pane-phone').closest('[hidden]'))`));
      if (!(await looksOwn('#phRemoveAll', 'disabled', true))) plain.push(`${theme}: disabled "Disconnect all"`);
      await driver.click('#rail [data-pane="git"]');
      await waitFor('the Git pane', () => page(`done(!document.getElementById('pane-git').closest('[hidden]') && Boolean(document.querySelector(arguments[0])))`, [mixed]));
    }
    assert.deepEqual(plain, []);
    await pickTheme('zureve-dark');
  });

  test('a dragged --cm-left splitter survives a restart; a double click brings back its default', async () => {
    await openCommitView();
    const usual = await leftWidth();
    await page(`const bar = document.querySelector('#commitview .tb-split');
      const box = bar.getBoundingClientRect();
      const at = (type, x) => bar.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, clientX: x, clientY: box.top + 20 }));
      at('pointerdown', box.left); at('pointermove', box.left + 150); at('pointerup', box.left + 150);
      done(true);`);
    assert.equal(await leftWidth(), usual + 150);
    assert.equal(await page(`done(localStorage.getItem('tb.splits'))`), JSON.stringify({ '--cm-left': `${usual + 150}px` }));

    await driver.stop();
    await start();
    await openCommitView();
    assert.equal(await leftWidth(), usual + 150);

    await page(`document.querySelector('#commitview .tb-split').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); done(true);`);
    assert.equal(await leftWidth(), usual);
    await driver.stop();
    await start();
    await openCommitView();
    assert.equal(await leftWidth(), usual);
  });
});
