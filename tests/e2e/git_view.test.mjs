// The git view and the commit view's merge tool in the real window, on scripted repositories: "Log"
// opens the git view, a merge draws the lane graph and a text filter hides it, a right-side line
// number blames its line, "Resolve the simple ones" settles a conflict both sides made alike, and
// the view's own action row fetches, pulls and pushes against a real remote.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, tempHome, waitFor, useTestGit, desktopBus, startWindow } from './support.mjs';

// W/hist: a topic branch merged into main. W/clash: a merge stopped on f.txt, whose first conflict
// differs only in line endings (alike once read) and whose second needs a decision.
function gitHome() {
  const home = tempHome();
  const work = join(home.root, 'W');
  useTestGit(home);
  Object.assign(home.env, { TMPDIR: join(home.root, 'tmp') });
  mkdirSync(home.env.TMPDIR);
  const sh = (folder, script) => {
    mkdirSync(folder, { recursive: true });
    return execFileSync('/bin/sh', ['-ec', script], { cwd: folder, env: home.env, encoding: 'utf8' }).trim();
  };
  sh(join(work, 'hist'), `git init -q
    printf 'one\\ntwo\\nthree\\n' > a.txt && git add a.txt && git commit -qm root
    git checkout -qb topic && echo b > b.txt && git add b.txt && git commit -qm 'topic work'
    git checkout -q main && printf 'one\\nTWO\\nthree\\n' > a.txt && git commit -qam 'main work'
    git merge -q --no-ff -m 'Merge topic' topic`);
  sh(join(work, 'clash'), `git init -q
    printf 'a\\nx\\nb\\n1\\n2\\n3\\n4\\n5\\nz\\nc\\n' > f.txt && git add f.txt && git commit -qm base
    git checkout -qb side && printf 'a\\ny\\nb\\n1\\n2\\n3\\n4\\n5\\nQ\\nc\\n' > f.txt && git commit -qam side
    git checkout -q main && printf 'a\\ny\\r\\nb\\n1\\n2\\n3\\n4\\n5\\nP\\nc\\n' > f.txt && git commit -qam main
    git merge -q side || true`);
  sh(join(work, 'shelf'), 'git init -q && echo one > s.txt && git add s.txt && git commit -qm base && echo two > s.txt');
  // W/synced: a clone of a bare remote that has since been given a commit it has not fetched.
  const remote = join(home.root, 'remote.git');
  sh(remote, 'git init -q --bare');
  const elsewhere = join(home.root, 'elsewhere');
  sh(elsewhere, `git clone -q '${remote}' . && echo one > r.txt && git add r.txt && git commit -qm first && git push -q origin main`);
  sh(join(work, 'synced'), `git clone -q '${remote}' .`);
  sh(elsewhere, 'echo two >> r.txt && git commit -qam second && git push -q origin main');
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [work], sessions: [], activeId: null, settings: {}, ui: { panel: 'git' } }),
  );
  return { ...home, work, sh, remote };
}

desktopBus();

describe('the git view and the merge tool in the real window', { timeout: 180000 }, () => {
  const home = gitHome();
  const hist = join(home.work, 'hist');
  let driver;

  const page = (body, args) => driver.run(body, args);
  const shot = async (name) => {
    await page(`requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)))`);
    const png = await driver.request('GET', `/session/${driver.session}/screenshot`);
    const folder = join(buildDir, 'tests', 'screenshots');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${name}.png`), Buffer.from(png, 'base64'));
  };
  const repoRow = (name) => `#gitList .git-repo[data-path="${join(home.work, name)}"]`;
  const openRepo = async (name) => {
    await waitFor(`the ${name} row`, () => page(`done(Boolean(document.querySelector(arguments[0])))`, [repoRow(name)]), 30000);
    await page(`const repo = document.querySelector(arguments[0]);
      if (!repo.classList.contains('open')) repo.querySelector('.git-repo-head').click();
      done(true);`, [repoRow(name)]);
  };
  const graphs = () => page(`done([...document.querySelectorAll('#gitview .gv-entry')].map((row) => row.querySelector('svg.gv-graph')?.getAttribute('width') ?? null))`);

  before(async () => {
    driver = await startWindow(home);
  });
  after(() => driver?.stop());

  test('"Log" opens the git view; the merge draws two lanes and a text filter hides the graph', async () => {
    await openRepo('hist');
    await waitFor('the Log button', () => page(`const b = document.querySelector(arguments[0] + ' [data-act="log"]'); b?.click(); done(Boolean(b));`, [repoRow('hist')]));
    await waitFor('the git view', () => page(`done(!document.getElementById('gitview').hidden)`));
    assert.equal(await page(`done(document.querySelector('#gitview .gv-title').textContent)`), '⎇ hist');
    await waitFor('four commits', async () => (await graphs()).length === 4);
    // Two lanes: 10 + 14 x 2 pixels.
    assert.deepEqual(await graphs(), ['38', '38', '38', '38']);
    assert.equal(await page(`done(document.querySelector('#gitview .gv-entry.sel .gv-subject').textContent)`), 'Merge topic');
    await shot('git-view');

    await page(`const box = document.querySelector('#gitview [data-filter="text"]'); box.value = 'work'; box.dispatchEvent(new Event('change')); done(true);`);
    await waitFor('two matches without a graph', async () => {
      const rows = await graphs();
      return rows.length === 2 && rows.every((width) => width === null);
    });
    await page(`const box = document.querySelector('#gitview [data-filter="text"]'); box.value = ''; box.dispatchEvent(new Event('change')); done(true);`);
    await waitFor('the graph back', async () => (await graphs()).length === 4);
  });

  test('a right-side line number of the diff tells which commit wrote that line', async () => {
    await page(`[...document.querySelectorAll('#gitview .gv-entry')].find((row) => row.textContent.includes('main work')).click(); done(true);`);
    await waitFor('the file a.txt', () => page(`const f = document.querySelector('#gitview .gv-file[data-path="a.txt"]'); f?.click(); done(Boolean(f));`));
    await waitFor('the diff', () => page(`done(document.querySelectorAll('#gitview .gv-diff-body .dv-row').length === 3)`));
    assert.equal(await page(`done(document.querySelector('#gitview .gv-diff-count').textContent)`), '1 change');
    await page(`[...document.querySelectorAll('#gitview .gv-diff-body .dv-no.dv-r')].find((cell) => cell.textContent === '2').click(); done(true);`);
    const line = await waitFor('the blame line', () => page(`done(document.querySelector('#gitview .gv-blame span')?.textContent.startsWith('Line 2 is from') && document.querySelector('#gitview .gv-blame span').textContent)`));
    const short = home.sh(hist, "git log -1 --format=%h --abbrev=8 ':/main work'").slice(0, 8);
    assert.ok(line.startsWith(`Line 2 is from ${short} main work Test User, `), line);
    await shot('git-view-blame');

    // Escape (a real key) closes the diff first, then the view.
    await page(`document.activeElement.blur(); done(true);`);
    await driver.chord('\uE00C');
    await waitFor('the diff closed', () => page(`done(document.querySelector('#gitview .gv-diff').hidden && !document.getElementById('gitview').hidden)`));
    await driver.chord('\uE00C');
    await waitFor('the view closed', () => page(`done(document.getElementById('gitview').hidden)`));
  });

  test('"Resolve the simple ones" settles the conflict both sides made alike', async () => {
    await openRepo('clash');
    await waitFor('the commit window button', () => page(`const b = document.querySelector(arguments[0] + ' [data-repo-act="commitwin"]'); b?.click(); done(Boolean(b));`, [repoRow('clash')]));
    await waitFor('two conflict blocks', () => page(`done(document.querySelectorAll('#cmRight .mt-conflict').length === 2)`));
    assert.equal(await page(`done(document.querySelector('#cmRight .mt-count').textContent)`), '2 conflicts, 2 to decide');
    await page(`document.querySelector('#cmRight [data-merge="simple"]').click(); done(true);`);
    const facts = await page(`done({
      note: document.querySelector('#cmLists .cm-note.ok')?.textContent,
      count: document.querySelector('#cmRight .mt-count').textContent,
      decided: [...document.querySelectorAll('#cmRight .mt-conflict')].map((block) => block.classList.contains('decided')),
      first: document.querySelector('#cmRight .mt-conflict textarea').value })`);
    assert.deepEqual(facts, { note: 'Settled 1 conflict that needed no decision.', count: '2 conflicts, 1 to decide', decided: [true, false], first: 'y' });
    await shot('merge-tool');

    await page(`document.querySelectorAll('#cmRight .mt-conflict')[1].querySelector('[data-merge="theirs"]').click(); done(true);`);
    await waitFor('the save button', () => page(`const b = document.querySelector('#cmRight [data-merge="save"]'); done(Boolean(b && !b.disabled))`));
    await page(`document.querySelector('#cmRight [data-merge="save"]').click(); done(true);`);
    const note = await waitFor('the saved note', () => page(`done(document.querySelector('#cmLists .cm-note.ok')?.textContent.includes('resolved') && document.querySelector('#cmLists .cm-note.ok').textContent)`));
    assert.equal(note, 'f.txt is resolved and staged.');
    const clash = join(home.work, 'clash');
    assert.equal(home.sh(clash, 'git diff --name-only --diff-filter=U'), '');
    assert.equal(home.sh(clash, "git show :f.txt | tr -d '\\r' | tr '\\n' ' '"), 'a y b 1 2 3 4 5 Q c');
  });

  test('"Shelve" puts a list away under a name and "Unshelve" brings it back', async () => {
    const repo = join(home.work, 'shelf');
    await page(`document.activeElement?.blur?.(); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await openRepo('shelf');
    await waitFor('the commit window button', () => page(`const b = document.querySelector(arguments[0] + ' [data-repo-act="commitwin"]'); b?.click(); done(Boolean(b));`, [repoRow('shelf')]));
    await waitFor('the Shelve button', () => page(`const b = document.querySelector('#cmLists [data-cm="shelve"]'); b?.click(); done(Boolean(b));`));
    await waitFor('the name dialog', () => page(`done(document.getElementById('dlgText').open)`));
    await page(`const box = document.querySelector('#dlgText .dlg-input'); box.value = 'wip'; document.querySelector('#dlgText button.primary').click(); done(true);`);
    const shelved = await waitFor('the shelved note', () => page(`done(document.querySelector('#cmLists .cm-shelf') && document.querySelector('#cmLists .cm-note.ok')?.textContent)`));
    assert.equal(shelved, 'Shelved 1 file as "wip".');
    assert.equal(home.sh(repo, 'cat s.txt'), 'one');
    assert.equal(await page(`done(document.querySelector('#cmLists .cm-shelf-name').textContent)`), 'wip');

    await page(`document.querySelector('#cmLists [data-shelf-act="apply"]').click(); done(true);`);
    const back = await waitFor('the unshelved note', () => page(`done(!document.querySelector('#cmLists .cm-shelf') && document.querySelector('#cmLists .cm-note.ok')?.textContent)`));
    assert.equal(back, 'Changes are back in the working tree.');
    assert.equal(home.sh(repo, 'cat s.txt'), 'two');
  });

  test("the git view's own Fetch, Pull, Push and Commit window act on its repository", async () => {
    const synced = join(home.work, 'synced');
    const rev = (folder, name) => home.sh(folder, `git rev-parse ${name}`);
    const row = (act) => `#gitview [data-repo-act="${act}"]`;
    const enabled = (css, label) => page(`const b = document.querySelector(arguments[0]); done(Boolean(b && !b.disabled && b.textContent === arguments[1]))`, [css, label]);
    const remoteHead = rev(home.remote, 'main');
    assert.notEqual(rev(synced, 'origin/main'), remoteHead);

    await page(`document.activeElement?.blur?.(); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await driver.chord('\uE009', '\uE008', 'p');
    await waitFor('Search Everywhere', () => page(`done(document.getElementById('dlgPalette').open)`));
    await driver.typeInto('#palInput', 'synced');
    await waitFor('the repository first', () => page(`done(document.querySelector('#palList .pal-row .pal-title')?.textContent === 'synced')`));
    await driver.chord('\uE007');
    await waitFor('the git view of synced', () => page(`done(!document.getElementById('gitview').hidden && document.querySelector('#gitview .gv-title').textContent === '⎇ synced')`));

    await waitFor('Fetch', () => enabled(row('fetch'), 'Fetch'));
    await driver.click(row('fetch'));
    await waitFor('origin/main at the remote commit', () => rev(synced, 'origin/main') === remoteHead);

    await waitFor('Pull ↓1', () => enabled(row('pull'), 'Pull ↓1'));
    await driver.click(row('pull'));
    await waitFor('main at the remote commit', () => rev(synced, 'HEAD') === remoteHead);

    home.sh(synced, 'echo three >> r.txt && git commit -qam third');
    await driver.click('#gitview [data-gv="refresh"]');
    await waitFor('Push ↑1', () => enabled(row('push'), 'Push ↑1'));
    await driver.click(row('push'));
    await waitFor('the push question', () => page(`done(document.getElementById('dlgConfirm').open)`));
    await driver.click('#dlgConfirm .dlg-ok');
    await waitFor('the remote at the new commit', () => rev(home.remote, 'main') === rev(synced, 'HEAD'));

    await driver.click(row('commitwin'));
    await waitFor('the commit window', () => page(`done(!document.getElementById('commitview').hidden)`));
  });
});
