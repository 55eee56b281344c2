// The code view in the real window, on a scripted repository: opened with Ctrl+Shift+O for the
// session's folder, the tree's summary, change marks of an untracked file, go to file, a file
// changed on disk, the tab limit, blame, and an editor that takes no typing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, fakeClaudeBin, useTestGit, desktopBus, startWindow } from './support.mjs';

// A repository "proj" with a long src/main.c, decoys that match "mnc" only across folders, 13 small
// files for the tabs (the last with a line not committed), and an untracked file; the stand-in
// claude on PATH.
function codeHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  useTestGit(home);
  Object.assign(home.env, { PATH: `${bin}:/usr/bin:/bin` });
  const repo = join(home.root, 'proj');
  mkdirSync(repo);
  execFileSync(
    '/bin/sh',
    [
      '-ec',
      `git init -q
       mkdir -p src many/n/c moon/nc
       i=1; while [ $i -le 300 ]; do echo "int line_$i = $i;"; i=$((i+1)); done > src/main.c
       echo x > many/n/c/notes.txt; echo y > moon/nc/data.txt
       i=1; while [ $i -le 13 ]; do echo "tab $i" > t$i.txt; i=$((i+1)); done
       git add . && git commit -qm base
       echo 'tab 13, edited' >> t13.txt
       printf 'one\\ntwo\\nthree' > fresh.txt`,
    ],
    { cwd: repo, env: home.env },
  );
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [repo], sessions: [], activeId: null, settings: {}, ui: {} }),
  );
  return { ...home, repo };
}

desktopBus();

describe('the code view in the real window', { timeout: 180000 }, () => {
  const home = codeHome();
  let driver;

  const page = (body, args) => driver.run(body, args);
  const tabs = () => page(`done([...document.querySelectorAll('#codeview .cv-tab')].map((tab) => tab.dataset.tab))`);
  const shownText = () => page(`done([...document.querySelectorAll('#codeview .cm-line')].map((line) => line.textContent).join('\\n'))`);
  const openFile = async (path) => {
    await page(
      `const row = [...document.querySelectorAll('#codeview .cv-row')].find((el) => el.title.split(' - ')[0] === arguments[0]);
       row.click(); done(true);`,
      [path],
    );
    await waitFor(`${path} shown`, () =>
      page(`done(document.querySelector('#codeview .cv-tab.current')?.dataset.tab === arguments[0] &&
                 !document.querySelector('#codeview .cv-editor').hidden)`, [path]),
    );
  };

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('Ctrl+Shift+O opens the view at the session folder\'s repository with its tree', async () => {
    await driver.click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; done(true);`, [home.repo]);
    await driver.click('#newGo');
    await waitFor('the session in view', () => page(`done(Boolean(document.querySelector('.tb-console:not([hidden])')))`));
    await driver.chord('\uE009', '\uE008', 'o');
    await waitFor('the code view', () => page(`done(!document.getElementById('codeview').hidden)`));
    const summary = await waitFor('the tree', () => page(`done(document.querySelector('#codeview .cv-summary')?.textContent)`));
    assert.equal(summary, '17 files in git');
    assert.equal(await page(`done(document.querySelector('#codeview .cv-root').textContent)`), 'proj');
    const names = await page(`done([...document.querySelectorAll('#codeview .cv-row .cv-name')].map((el) => el.textContent))`);
    assert.deepEqual(names.slice(0, 3), ['many', 'moon', 'src'], 'folders first');
  });

  test('an untracked file is marked added on every line', async () => {
    await openFile('fresh.txt');
    const marks = await waitFor('three change marks', async () => {
      const found = await page(`done([...document.querySelectorAll('#codeview .tb-changes .tb-ch')].map((el) => el.className))`);
      return found.length === 3 ? found : null;
    });
    assert.deepEqual(marks, ['tb-ch tb-ch-A', 'tb-ch tb-ch-A', 'tb-ch tb-ch-A']);
    assert.match(await page(`done(document.querySelector('#codeview .cv-status').textContent)`), /^3 lines {2}· {2}13 B {2}· {2}new$/);
  });

  test('typing into the editor changes nothing', async () => {
    await page(`document.querySelector('#codeview .cm-content').focus(); done(true);`);
    await driver.typeInto('#codeview .cm-content', 'typed');
    await driver.chord('\uE003');
    await driver.chord('\uE017');
    assert.equal(await shownText(), 'one\ntwo\nthree');
    // Escape in the editor's search panel closes the panel, not the view.
    await driver.chord('\uE009', 'f');
    await waitFor('the search panel', () => page(`done(Boolean(document.querySelector('#codeview .cm-search')))`));
    await driver.chord('\uE00C');
    await waitFor('the panel closed', () => page(`done(!document.querySelector('#codeview .cm-search'))`));
    assert.equal(await page(`done(document.getElementById('codeview').hidden)`), false);
  });

  test('go to file ranks a match in the file name first', async () => {
    await driver.chord('\uE009', 'p');
    await waitFor('the find box focused', () => page(`done(document.activeElement?.classList.contains('cv-query'))`));
    await driver.typeInto('#codeview .cv-query', 'mnc');
    const listed = await waitFor('matches', async () => {
      const rows = await page(`done([...document.querySelectorAll('#codeview .cv-match')].map((el) => el.title))`);
      return rows.length >= 3 ? rows : null;
    });
    assert.equal(listed[0], 'src/main.c');
    assert.ok(listed.includes('many/n/c/notes.txt') && listed.includes('moon/nc/data.txt'), listed.join(', '));
    await driver.chord('\uE007');
    await waitFor('main.c shown', async () => (await shownText())?.startsWith('int line_1 = 1;'));
    await page(`const query = document.querySelector('#codeview .cv-query'); query.value = ''; query.dispatchEvent(new Event('input')); done(true);`);
  });

  test('a file changed on disk is read again with its scroll position kept', async () => {
    const scroller = `document.querySelector('#codeview .cm-scroller')`;
    // The editor corrects the offset once it has measured the lines above, in animation frames: a
    // reading comes after two frames (and so after the measure asked for before it), and the offset
    // is settled once two readings agree.
    await page(`${scroller}.scrollTop = 2000; done(true);`);
    const settledTop = async (what) => {
      let last = -1;
      await waitFor(what, async () => {
        const now = await page(`requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(${scroller}.scrollTop), 250)))`);
        const settled = now === last;
        last = now;
        return settled;
      });
      return last;
    };
    const before = await settledTop('the scroll position settled');
    assert.ok(before > 1500, `scrolled to ${before}`);
    writeFileSync(join(home.repo, 'src', 'main.c'), Array.from({ length: 300 }, (_, i) => `int changed_${i + 1} = ${i + 1};`).join('\n') + '\n');
    const started = Date.now();
    await waitFor('the new text', () => page(`done(document.querySelector('#codeview .cm-content').textContent.includes('changed_'))`), 8000);
    assert.ok(Date.now() - started < 8000);
    // The new text is measured again as the old was: compare once it has settled.
    const afterTop = await settledTop('the scroll position settled on the new text');
    assert.ok(Math.abs(afterTop - before) < 40, `scroll ${before} -> ${afterTop}`);
  });

  test('opening a thirteenth file closes the leftmost other tab', async () => {
    for (let i = 1; i <= 10; i++) await openFile(`t${i}.txt`);
    // Open: fresh.txt, src/main.c and t1..t10: twelve tabs.
    assert.equal((await tabs()).length, 12);
    await openFile('t11.txt');
    const open = await tabs();
    assert.equal(open.length, 12);
    assert.ok(!open.includes('fresh.txt'), open.join(', '));
    assert.equal(open[open.length - 1], 't11.txt');
  });

  test('Annotate shows who last changed each line, and when', async () => {
    const blame = () =>
      page(`done([...document.querySelectorAll('#codeview .tb-blame .tb-bl[title]')].map((el) => ({ text: el.textContent, title: el.title })))`);
    // t13.txt: a committed line and one not committed yet.
    await openFile('t13.txt');
    await driver.click('#codeview [data-cv="annotate"]');
    const lines = await waitFor('the blame gutter on t13.txt', async () => {
      const found = await blame();
      return found.length === 2 ? found : null;
    });
    assert.match(lines[0].text, /^Test \d{4}-\d{2}-\d{2}$/);
    assert.match(lines[0].title, /^[0-9a-f]{7,}  Test User, \d{4}-\d{2}-\d{2}\nbase$/);
    assert.deepEqual(lines[1], { text: 'not committed', title: 'Not committed yet' });
    await driver.screenshot('code-view-blame');
    // Annotate stays on for the next file: main.c, every line changed on disk above, is one range
    // whose first line alone has text.
    await openFile('src/main.c');
    const changed = await waitFor('the blame of main.c', async () => {
      const found = await blame();
      return found.length > 2 && found[0].text === 'not committed' ? found : null;
    });
    assert.ok(changed.every((line, i) => line.title === 'Not committed yet' && (i === 0 || line.text === '')));
    await driver.click('#codeview [data-cv="annotate"]');
    await waitFor('the gutter gone', () => page(`done(!document.querySelector('#codeview .tb-blame'))`));
    assert.doesNotMatch(home.log(), /is not a function/);
  });

  test('Ctrl+Shift+O closes the view again', async () => {
    await page(`document.querySelector('#codeview .cv-tree').focus(); done(true);`);
    await driver.chord('\uE009', '\uE008', 'o');
    await waitFor('the view closed', () => page(`done(document.getElementById('codeview').hidden)`));
  });
});
