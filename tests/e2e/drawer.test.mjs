// The details drawer in the real window: a session of the stand-in claude that keeps a task list,
// starts a sub-agent, writes a file, runs a failing test and takes two screenshots in one turn, and
// what Ctrl+Shift+D shows of it, down to the pictures.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, fakeClaudeBin, desktopBus, startWindow } from './support.mjs';

const TURN = 'todo plan:completed build:in_progress ship ;; agent Find the flaky test ;; write notes.txt ;; bash false && jest ;; shot one ;; shot two';

function drawerHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  const folder = join(home.root, 'proj');
  mkdirSync(folder, { recursive: true });
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings: { notifyDone: false }, ui: {} }),
  );
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  return { ...home, folder };
}

desktopBus();

describe('the details drawer in the real window', { timeout: 120000 }, () => {
  const home = drawerHome();
  let driver;

  const page = (body, args) => driver.run(body, args);
  // The drawer is drawn anew on every render: read and click it in the page.
  // Its headings are drawn in capitals: their text is read as written.
  const drawerText = () => page(`const box = document.getElementById('inspector'); done(box.hidden ? null : box.textContent)`);
  const clickNow = (css) => page(`document.querySelector(arguments[0]).click(); done(true)`, [css]);

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('Ctrl+Shift+D shows the tasks, the sub-agent, the last turn and the pictures of a session', async () => {
    await driver.click('#btnNew');
    await page(
      `document.getElementById('newCwd').value = arguments[0];
       document.getElementById('newPrompt').value = arguments[1];
       done(true);`,
      [home.folder, TURN],
    );
    await driver.click('#newGo');
    await waitFor('the session in view', () => page(`done(document.querySelector('.tb-console:not([hidden])') !== null)`), 20000);

    assert.equal(await drawerText(), null, 'the drawer starts closed');
    await driver.chord('\uE009', '\uE008', 'd');
    const text = await waitFor('the last turn in the drawer', async () => {
      const shown = await drawerText();
      return shown?.includes('Last turn') && shown.includes("Claude's summary") ? shown : null;
    }, 30000);
    assert.match(text, /1 of 3 done/);
    assert.match(text, /build now/, 'the task in progress shows its active text');
    assert.match(text, /Subagents[\s\S]*Find the flaky test/);
    assert.match(text, /2 from tools/);
    assert.match(text, /Done: the screenshot is taken\./);

    const file = await page(`done([...document.querySelectorAll('#inspector .tb-file')].map((row) => row.textContent))`);
    assert.deepEqual(file, ['Anotes.txt']);
    const failed = await page(`done([...document.querySelectorAll('#inspector .tb-cmd.failed')].map((row) => row.textContent))`);
    assert.equal(failed.length, 1);
    assert.match(failed[0], /false && jest/);
    assert.equal(await page(`done(document.getElementById('btnDetails').getAttribute('aria-pressed'))`), 'true');

    const showButton = await page(`done([...document.querySelectorAll('#inspector button')].find((b) => b.textContent === 'Show the latest') ? true : false)`);
    assert.ok(showButton, 'the pictures wait for a click');
    await page(`[...document.querySelectorAll('#inspector button')].find((b) => b.textContent === 'Show the latest').click(); done(true);`);
    const thumbs = await waitFor('two thumbnails', async () => {
      const sources = await page(`done([...document.querySelectorAll('#inspector .tb-thumbs img')].map((img) => img.getAttribute('src')))`);
      return sources.length === 2 ? sources : null;
    });
    for (const source of thumbs) assert.match(source, /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
    assert.notEqual(thumbs[0], thumbs[1], 'two pictures, newest first');
    const sized = await page(`done([...document.querySelectorAll('#inspector .tb-thumbs img')].every((img) => img.complete && img.naturalWidth === 8))`);
    assert.ok(sized, 'the thumbnails are decoded pictures');

    await clickNow('#inspector .tb-thumbs img');
    const shown = await waitFor('the picture dialog', () =>
      page(`const d = document.getElementById('dlgImage'); done(d?.open ? { src: d.querySelector('img').getAttribute('src'), caption: d.querySelector('.tb-caption').textContent } : null)`),
    );
    assert.equal(shown.src, thumbs[0]);
    assert.match(shown.caption, /^mcp__browser__screenshot - \S/);
  });
});
