// The console view in the real window with the stand-in claude: a session started from the
// New session dialog, its output in the terminal, typed keys on the console's input, the mode
// read off the screen, the compose box, file links and the end of the console.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { CLAUDE_DARK_COLOURS, colourRuns, tempHome, unreadableRuns, waitFor, fakeClaudeBin, desktopBus, startWindow } from './support.mjs';

// A home whose PATH finds the stand-in claude, which records what it gets; a folder to work in
// with src/app.ts; a recording editor named in the stored settings.
function consoleHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  const record = join(home.root, 'claude-record.jsonl');
  const opened = join(home.root, 'editor-record.txt');
  const editor = join(bin, 'record-editor');
  writeFileSync(editor, `#!/bin/sh\nprintf '%s|%s|%s\\n' "$1" "$2" "$3" >> '${opened}'\n`);
  chmodSync(editor, 0o755);
  const folder = join(home.root, 'proj');
  mkdirSync(join(folder, 'src'), { recursive: true });
  writeFileSync(join(folder, 'src', 'app.ts'), 'export const app = 1;\n');
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const settings = { notifyDone: false, notifyNeeds: true, editor: 'custom', editorCustom: `${editor} {file} {line} {col}` };
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings, ui: {} }),
  );
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  home.env.FAKE_CLAUDE_RECORD = record;
  // Whole lines only: the stand-in may be writing the last one.
  const recorded = () =>
    (existsSync(record) ? readFileSync(record, 'utf8').split('\n') : []).flatMap((line) => {
      try {
        return [JSON.parse(line)];
      } catch {
        return [];
      }
    });
  const stdin = () =>
    recorded()
      .filter((line) => line.event === 'stdin')
      .map((line) => ({ text: Buffer.from(line.data, 'base64').toString('utf8') }));
  const editorCalls = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n').filter(Boolean) : []);
  return { ...home, folder, recorded, stdin, editorCalls };
}

desktopBus();

describe('a console in the real window', { timeout: 120000 }, () => {
  const home = consoleHome();
  let driver;
  let id;

  const page = (body, args) => driver.run(body, args);
  const rows = () =>
    page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].map((row) => row.textContent))`);
  const screenHas = (text) => waitFor(`"${text}" on the console`, async () => (await rows()).some((row) => row.includes(text)));
  const stored = async () => (await driver.invoke('store_load')).value;
  const click = (css) => driver.click(css);
  const typeInto = (css, text) => driver.typeInto(css, text);
  const typeOnConsole = (text) => typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', text);
  const actions = (list) => driver.request('POST', `/session/${driver.session}/actions`, { actions: list });

  // The first of these commands that the build does not have yet, or null.
  const missingCommand = async (...pairs) => {
    for (let i = 0; i < pairs.length; i += 2) {
      const answer = await driver.invoke(pairs[i], pairs[i + 1]);
      if (!answer.ok && answer.error === `Command ${pairs[i]} not found`) return pairs[i];
    }
    return null;
  };
  const statusOf = async (sessionId) => (await stored()).sessions.find((s) => s.id === sessionId)?.status;

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('New session in a folder starts a console whose output shows in the terminal', async () => {
    await click('#btnNew');
    await page(
      `document.getElementById('newCwd').value = arguments[0];
       document.getElementById('newPrompt').value = 'echo ⏵⏵ accept edits on';
       done(true);`,
      [home.folder],
    );
    await click('#newGo');
    await screenHas('fake claude 2.1.328 session');
    id = await page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session)`);
    const start = home.recorded().find((line) => line.event === 'start');
    assert.equal(start.cwd, home.folder);
    assert.deepEqual(start.argv.slice(0, 2), ['--session-id', id]);
    assert.deepEqual(start.argv.slice(-2), ['--', 'echo ⏵⏵ accept edits on']);
    assert.ok(start.cols > 80 && start.rows > 24, `fitted to the window, not ${start.cols}x${start.rows}`);
  });

  test('the screen line "⏵⏵ accept edits on" sets the permission mode acceptEdits', async () => {
    await screenHas('⏵⏵ accept edits on');
    await waitFor('permMode in the saved state', async () => (await stored()).sessions.find((s) => s.id === id)?.permMode === 'acceptEdits');
  });

  test('typed keys reach the console input', async () => {
    await typeOnConsole('echo typed here\uE007');
    await screenHas('typed here');
    assert.ok(home.stdin().map((read) => read.text).join('').includes('echo typed here\r'));
  });

  test('in the light theme every colour the console draws is readable, 24-bit and 256 colours too', async () => {
    await click('#btnSettings');
    await waitFor('the settings', () => page(`done(document.getElementById('dlgSettings').open)`));
    await click('#stab-appearance');
    await page(`const pick = document.getElementById('setTheme'); pick.value = 'zureve-light';
      pick.dispatchEvent(new Event('change', { bubbles: true })); done(true);`);
    await driver.chord('\uE00C');
    await waitFor('the light theme', () => page(`done(!document.getElementById('dlgSettings').open && document.documentElement.dataset.theme === 'zureve-light')`));
    await driver.invoke('session_write', { id, data: `echo ${CLAUDE_DARK_COLOURS}\r` });
    await screenHas('plain-text');
    const drawn = await page(
      `const row = [...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].find((line) => line.textContent.includes('plain-text'));
       done((${colourRuns})(row));`,
    );
    assert.deepEqual(drawn.runs.map((run) => run.text), ['●', '⎿', 'Wrote', 'grey', 'grey256', 'bright', 'plain-text']);
    assert.deepEqual(unreadableRuns(drawn), [], `against ${drawn.background}`);
  });

  test('a Ctrl+Shift key bound to nothing reaches the console: Ctrl+Shift+Up arrives as ESC [1;6A', async () => {
    const before = home.stdin().length;
    await page(`document.querySelector('.tb-console:not([hidden]) .xterm-helper-textarea').focus(); done(true);`);
    await actions([{ type: 'key', id: 'keys', actions: [
      { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE008' }, { type: 'keyDown', value: '\uE013' },
      { type: 'keyUp', value: '\uE013' }, { type: 'keyUp', value: '\uE008' }, { type: 'keyUp', value: '\uE009' },
    ] }]);
    await waitFor('the sequence on the input', () => home.stdin().slice(before).some((read) => read.text.includes('\x1b[1;6A')));
  });

  test('a flood of 60 MB reaches the screen whole: the line after it is drawn, xterm discards nothing', async () => {
    await page(`window.__discarded = 0;
      const warn = console.warn.bind(console);
      console.warn = (...args) => { if (args.some((a) => String(a).includes('discarded'))) window.__discarded++; warn(...args); };
      done(true);`);
    await typeOnConsole('print 60000000\uE007echo\uE007echo flood-done\uE007');
    await waitFor('the line after the flood', async () => (await rows()).some((row) => row.trim() === 'flood-done'), 120000, 100);
    assert.equal(await page(`done(window.__discarded)`), 0);
  });

  test('compose: a pasted multi-line text holds no carriage return, the Enter follows about 150 ms later', async () => {
    await actions([{ type: 'key', id: 'keys', actions: [
      { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE008' }, { type: 'keyDown', value: 'M' },
      { type: 'keyUp', value: 'M' }, { type: 'keyUp', value: '\uE008' }, { type: 'keyUp', value: '\uE009' },
    ] }]);
    await waitFor('the compose box', () => page(`done(!document.getElementById('compose').hidden)`));
    const before = home.stdin().length;
    // The page's own writes with their times: the bridge finds the message handler at each call.
    await page(`const handler = window.webkit.messageHandlers.tb;
      const post = handler.postMessage.bind(handler);
      window.__writes = [];
      handler.postMessage = (text) => {
        const message = JSON.parse(text);
        if (message.cmd === 'session_write') window.__writes.push([message.args.data, performance.now()]);
        return post(text);
      };
      done(true);`);
    await page(`const box = document.getElementById('composeText');
      box.value = 'first line\\r\\nsecond line\\n'; box.dispatchEvent(new Event('input')); done(true);`);
    await click('#composeSend');
    await waitFor('the paste and the Enter', () => home.stdin().slice(before).some((read) => read.text.includes('\r')));
    const reads = home.stdin().slice(before);
    const pasted = reads.map((read) => read.text).join('');
    assert.equal(pasted, 'first line\nsecond line\r');
    const enter = reads.find((read) => read.text === '\r');
    assert.ok(enter, 'the Enter arrives in a write of its own');
    const writes = await page(`done(window.__writes)`);
    assert.deepEqual(writes.map(([data]) => data), ['first line\nsecond line', '\r']);
    const gap = writes[1][1] - writes[0][1];
    assert.ok(gap >= 140 && gap < 1000, `Enter written ${gap} ms after the paste`);
  });

  test('a Ctrl+click on src/app.ts:12:5 opens the file at line 12, column 5', async (t) => {
    const missing = await missingCommand('paths_resolve', { cwd: home.folder, candidates: [] }, 'open_in_editor', {});
    if (missing) return t.skip(`${missing} is not in this build yet`);
    await typeOnConsole('echo src/app.ts:12:5\uE007');
    await screenHas('src/app.ts:12:5');
    // The screen spot of the "a" of "app.ts" on the last line that shows the path.
    const spot = await page(`
      const rowsNow = [...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')];
      const row = rowsNow.filter((r) => r.textContent.includes('src/app.ts:12:5')).pop();
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      let node;
      while ((node = walker.nextNode()) && !node.data.includes('src/app.ts'));
      const range = document.createRange();
      const at = node.data.indexOf('src/app.ts') + 4;
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      done({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });`);
    const mouse = (list) => ({ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: list });
    await actions([mouse([
      { type: 'pointerMove', x: spot.x, y: spot.y, origin: 'viewport' },
      { type: 'pointerMove', x: spot.x + 2, y: spot.y, origin: 'viewport', duration: 150 },
    ])]);
    // The text under the pointer is a link once the back end has resolved its path, which a loaded
    // machine may answer after any click: the link's tip tells it is there.
    await waitFor('the link under the pointer', () =>
      page(`done(document.querySelector('.tb-console:not([hidden])').title === 'Ctrl+click to open in your editor')`),
    );
    await actions([
      { type: 'key', id: 'ctrl', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'pause' }, { type: 'pause' }, { type: 'keyUp', value: '\uE009' }] },
      mouse([{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pause' }]),
    ]);
    await waitFor('the editor call', () => home.editorCalls().length > 0);
    assert.deepEqual(home.editorCalls(), [`${join(home.folder, 'src', 'app.ts')}|12|5`]);
  });

  test("the fake's hook events move the row to working, then done while another session is in view", async (t) => {
    const info = (await driver.invoke('app_info')).value;
    if (info.hook_port == null) return t.skip('the hook server is not in this build yet');
    // The turn ends once the test says so: its end must come while the other console is in view,
    // which on a loaded machine can take longer than any fixed wait.
    const gate = join(home.folder, 'turn-may-end');
    await typeOnConsole(`bash until [ -e ${gate} ]; do sleep 0.1; done\uE007`);
    await waitFor('working', async () => (await statusOf(id)) === 'working');
    await click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; done(true);`, [home.folder]);
    await click('#newGo');
    await waitFor('the second console', () => page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session !== arguments[0])`, [id]));
    writeFileSync(gate, '');
    await waitFor('done', async () => (await statusOf(id)) === 'done', 20000);
    assert.ok((await stored()).sessions.find((s) => s.id === id).unread > 0);
    await click(`#pane-active .row[data-id="${id}"]`);
    await waitFor('the first console again', () => page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session === arguments[0])`, [id]));
  });

  test('the console ends: pty-exit shows in the terminal and the record is ended', async () => {
    await typeOnConsole('exit 3\uE007');
    await screenHas('claude exited (code 3)');
    await waitFor('the ended record', async () => (await stored()).sessions.find((s) => s.id === id)?.status === 'exited');
    assert.ok(!(await driver.invoke('sessions_running')).value.includes(id));
  });
});
