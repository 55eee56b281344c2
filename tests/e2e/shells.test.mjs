// Templates and background shells in the real window: a saved template in the Run menu, the templates
// folder handed to the file manager, and a background command of the stand-in claude followed in the
// shell dock, stopped from there, and the dock closed with Esc.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, fakeClaudeBin, desktopBus, startWindow } from './support.mjs';

function shellsHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  const opened = join(home.root, 'xdg-open-record.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const folder = join(home.root, 'proj');
  mkdirSync(folder, { recursive: true });
  mkdirSync(join(home.data, 'templates'), { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'templates', 'build-test.json'),
    JSON.stringify({ tries: 1, name: 'Build & Test', folder, prompt: 'run the tests', model: '', mode: '', worktree: false }),
  );
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings: { notifyDone: false }, ui: {} }),
  );
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  const openedPaths = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n').filter(Boolean) : []);
  return { ...home, folder, openedPaths };
}

desktopBus();

describe('templates and background shells in the real window', { timeout: 120000 }, () => {
  const home = shellsHome();
  let driver;

  const page = (body, args) => driver.run(body, args);
  const click = (css) => driver.click(css);
  // The shell rows and the dock's buttons are drawn anew on every render: click them in the page.
  const clickNow = (css) => page(`document.querySelector(arguments[0]).click(); done(true)`, [css]);
  const text = (css) => page(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [css]);
  const dockRows = () => page(`done([...document.querySelectorAll('#shLog .xterm-rows > div')].map((row) => row.textContent))`);
  // A new session in the folder, from the New session dialog, with this first prompt.
  async function startSession(prompt) {
    await click('#btnNew');
    await page(
      `document.getElementById('newCwd').value = arguments[0];
       document.getElementById('newPrompt').value = arguments[1];
       done(true);`,
      [home.folder, prompt],
    );
    await click('#newGo');
  }

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('a saved template is in the Run menu, and its folder goes to the file manager', async () => {
    await click('#btnRun');
    const items = await waitFor('the Run menu', async () => {
      const found = await page(`done([...document.querySelectorAll('#runMenu:not([hidden]) .tb-menu-item')].map((item) => item.textContent))`);
      return found.length > 1 ? found : null;
    });
    assert.ok(items.some((item) => item.startsWith('Build & Test')), JSON.stringify(items));
    await page(
      `[...document.querySelectorAll('#runMenu .tb-menu-item')].find((item) => item.textContent === 'Open the templates folder').click();
       done(true);`,
    );
    const paths = await waitFor('xdg-open to be run', () => (home.openedPaths().length ? home.openedPaths() : null));
    assert.deepEqual(paths, [join(home.data, 'templates')]);
  });

  test('a background command shows under its row, the dock follows its output and Stop ends it', async () => {
    await startSession('bg echo first; sleep 2; echo second; sleep 100');
    const line = await waitFor('the shells line under the row', () => text('.sh-line .sh-fold'), 20000);
    assert.match(line, /1 shell running$/);
    assert.equal(await text('#btnShells'), '1 shell');

    await clickNow('.sh-row');
    await waitFor('the dock', () => page(`done(!document.getElementById('shelldock').hidden)`));
    await waitFor('"first" in the dock', async () => (await dockRows()).some((row) => row.includes('first')));
    await waitFor('"second" followed in the dock', async () => (await dockRows()).some((row) => row.includes('second')), 10000);
    assert.equal(await text('#shState'), 'running');

    await clickNow('.sh-stop-one');
    await waitFor('"stopped by you"', async () => (await text('#shState')) === 'stopped by you', 10000);
    assert.equal(await page(`done(document.querySelector('.sh-line'))`), null, 'no live shell is left under the row');
    assert.match(home.log(), /INFO {2}shell stop \S{8} b[0-9a-f]{8}: ended/);
  });

  test('Esc closes the dock with the focus in its output, and after a click on one of its shells', async () => {
    await startSession('bg echo waiting; sleep 100');
    await waitFor('the shells button', async () => (await text('#btnShells')) === '1 shell', 20000);
    const dockOpen = () => page(`done(!document.getElementById('shelldock').hidden)`);
    const focusInDock = () => page(`done(document.getElementById('shelldock').contains(document.activeElement))`);

    await click('#btnShells');
    await waitFor('"waiting" in the dock', async () => (await dockRows()).some((row) => row.includes('waiting')));
    await click('#shLog');
    await waitFor('the focus in the output', focusInDock);
    await driver.chord('\uE00C');
    await waitFor('the dock closed from its output', async () => !(await dockOpen()));

    await click('#btnShells');
    await waitFor('the dock', dockOpen);
    await click('#shList .sh-item');
    await driver.chord('\uE00C');
    await waitFor('the dock closed after a click on its shell', async () => !(await dockOpen()));
  });
});
