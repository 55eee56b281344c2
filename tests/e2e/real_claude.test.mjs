// The real Claude Code 2.1.328 in a console of the real window, offline: it talks to a stand-in of
// the Messages API on 127.0.0.1; the permission mode its footer shows is read into the header. The
// package is installed once into a cache folder; where npm cannot reach its registry the test is
// skipped.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeHome, claudeProgram, consoleChild, consoleScreen, startMessagesApi } from './real_claude_support.mjs';
import { glyphsDrawn, ptySize, waitFor, desktopBus, startWindow } from './support.mjs';

const REPLY = 'The guide is at https://example.com/claude-guide for you.';

let api;
let found;

before(async () => {
  found = claudeProgram();
  if (!found.program) {
    console.log(`# skipped: ${found.reason}`);
    return;
  }
  api = await startMessagesApi(() => REPLY);
});

after(() => api?.server.close());
desktopBus();

describe('the real Claude Code in a console', { timeout: 200000 }, () => {
  let home;
  let driver;
  let pid;
  let claude;

  const page = (body, args) => driver.run(body, args);
  const rows = () => consoleScreen(driver).rows();
  const screenHas = (text, ms) => consoleScreen(driver).screenHas(text, ms);
  const mainWidth = () => page(`done({ window: innerWidth, main: document.querySelector('.main').getBoundingClientRect().width })`);

  before(async (t) => {
    if (!found.program) return;
    home = claudeHome(found.program, api.port);
    driver = await startWindow(home);
    pid = driver.browserPid();
    void t;
  });

  after(() => driver?.stop());

  test('a session in accept-edits mode shows its footer with glyphs', async (t) => {
    if (!found.program) return t.skip(found.reason);
    await driver.click('#btnNew');
    await page(`document.getElementById('newMode').value = 'acceptEdits'; done(true);`);
    await driver.typeInto('#newCwd', '\uE007');
    await screenHas('accept edits on');
    assert.ok((await rows()).some((row) => row.includes('⏵⏵ accept edits on')));
    assert.deepEqual((await glyphsDrawn(driver, ['⏵', '⎿'])).missing, []);
    claude = await waitFor('the console program', () => consoleChild(pid));
  });

  test('folding and unfolding keep the main area whole and give the pty its size back', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const before = ptySize(claude);
    await driver.click('.rail-btn.on');
    await waitFor('the folded panel', async () => {
      const now = await mainWidth();
      return Math.abs(now.main - (now.window - 46)) <= 1;
    });
    await driver.click('.rail-btn[data-pane="active"]');
    await waitFor('the size from before', () => ptySize(claude).cols === before.cols);
    assert.deepEqual(ptySize(claude), before);
    await screenHas('accept edits on');
  });

  test("Claude's reply link opens through the opener, with no dialog", async (t) => {
    if (!found.program) return t.skip(found.reason);
    await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', 'where is the guide?');
    await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', '\uE007');
    await screenHas('example.com/claude-guide', 60000);
    const spot = await page(`
      const row = [...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')]
        .filter((r) => r.textContent.includes('example.com/claude-guide')).pop();
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes('claude-guide'));
      const range = document.createRange();
      const at = node.data.indexOf('claude-guide') + 2;
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      done({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });`);
    await driver.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: spot.x, y: spot.y, origin: 'viewport' },
          { type: 'pointerMove', x: spot.x + 2, y: spot.y, origin: 'viewport', duration: 150 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await waitFor('the opener', () => home.opens().includes('https://example.com/claude-guide'));
    assert.equal(await driver.alertText(), null);
  });

  test('after a reload the reconnected console shows Claude again', async (t) => {
    if (!found.program) return t.skip(found.reason);
    // The page keeps its sessions in the saved state: reload once the session is in it.
    await waitFor('the session in the saved state', () => {
      try {
        return JSON.parse(readFileSync(join(home.data, 'state.json'), 'utf8')).sessions.length > 0;
      } catch {
        return false;
      }
    });
    // Claude Code draws its whole screen again once the console is shown, over the page's notice:
    // it is held until the notice has been seen.
    process.kill(claude, 'SIGSTOP');
    try {
      await page(`window.beforeReload = true; done(true);`);
      await driver.request('POST', `/session/${driver.session}/refresh`, {});
      await waitFor('the reloaded page', () => page(`done(!window.beforeReload && Boolean(document.documentElement.dataset.started))`));
      await screenHas('reconnected (earlier output is not shown)');
    } finally {
      process.kill(claude, 'SIGCONT');
    }
    await screenHas('accept edits on');
  });

  test('"⏸ manual mode on" in the footer is the default mode: the header names no mode then', async (t) => {
    if (!found.program) return t.skip(found.reason);
    const state = () => page(`done(document.getElementById('barState').textContent)`);
    await page(`document.querySelector('.tb-console:not([hidden]) .xterm-helper-textarea').focus(); done(true);`);
    // Shift+Tab cycles accept edits, plan, auto and manual; no hook tells the page of it.
    for (const [footer, mode] of [['⏸ plan mode on', 'plan'], ['⏵⏵ auto mode on', 'auto'], ['⏸ manual mode on · ? for shortcuts', '']]) {
      await driver.chord('\uE008', '\uE004');
      await screenHas(footer);
      // The mode alone: after the reload above the status may read "starting" until Claude Code's
      // next hook event, and changing the mode sends none.
      await waitFor(`the header to say "${mode || 'no mode'}"`, async () => {
        const [, named = ''] = (await state()).split(', ');
        return named === mode;
      }, 5000).catch(async (error) => {
        throw new Error(`${error.message}; the header says "${await state()}"`);
      });
    }
  });
});
