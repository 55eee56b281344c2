// The window as a new user meets it, with the stand-in claude in a console: the New session
// dialog with no workspace, folding the side panel, links in the console, the page's keys over
// the console, banner notes, a reload, the console's glyphs, and the first frames at start-up.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, endWithTest, exe, glyphsDrawn, ptySize, sleep, tempHome, waitFor, fakeClaudeBin, desktopBus, startWindow } from './support.mjs';

// A home with the stand-in claude and a recording xdg-open on PATH, a folder to work in, and a
// stored state with no workspace at all.
function uxHome(state) {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  const opened = join(home.root, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const folder = join(home.root, 'proj');
  mkdirSync(folder);
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [], sessions: [], activeId: null, settings: {}, ui: {}, ...state }));
  const record = join(home.root, 'claude-record.jsonl');
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  home.env.FAKE_CLAUDE_RECORD = record;
  const recorded = () =>
    (existsSync(record) ? readFileSync(record, 'utf8').split('\n') : []).flatMap((line) => {
      try {
        return [JSON.parse(line)];
      } catch {
        return [];
      }
    });
  const opens = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  return { ...home, folder, recorded, opens };
}

desktopBus();

describe('a new user in the real window', { timeout: 150000 }, () => {
  const home = uxHome();
  let driver;
  let claudePid;

  const page = (body, args) => driver.run(body, args);
  const rows = () =>
    page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].map((row) => row.textContent))`);
  const screenHas = (text) => waitFor(`"${text}" on the console`, async () => (await rows()).some((row) => row.includes(text)));
  const stored = async () => (await driver.invoke('store_load')).value;
  const stdinText = () =>
    home
      .recorded()
      .filter((line) => line.event === 'stdin')
      .map((line) => Buffer.from(line.data, 'base64').toString('utf8'))
      .join('');
  const typeOnConsole = (text) => driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', text);
  const focusConsole = () => page(`document.querySelector('.tb-console:not([hidden]) .xterm-helper-textarea').focus(); done(true);`);
  const widths = () =>
    page(`const box = (id) => document.getElementById(id).getBoundingClientRect().width;
      done({ window: window.innerWidth, main: document.querySelector('.main').getBoundingClientRect().width, terms: box('terms') });`);
  // Screen spot of `text` on the last console row that shows it.
  const spotOf = (text) =>
    page(
      `const rowsNow = [...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')];
       const row = rowsNow.filter((r) => r.textContent.includes(arguments[0])).pop();
       const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
       let node;
       while ((node = walker.nextNode()) && !node.data.includes(arguments[0]));
       const range = document.createRange();
       const at = node.data.indexOf(arguments[0]) + 2;
       range.setStart(node, at);
       range.setEnd(node, at + 1);
       const box = range.getBoundingClientRect();
       done({ x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });`,
      [text],
    );
  const clickAt = ({ x, y }) =>
    driver.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x, y, origin: 'viewport' },
          { type: 'pointerMove', x: x + 2, y, origin: 'viewport', duration: 150 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('New session with no workspace: the folder waits for the user, Enter starts, a corrected folder clears its error', async () => {
    await driver.click('#btnNew');
    const opened = await page(`done({
      cwd: document.getElementById('newCwd').value,
      root: document.getElementById('newRoot').selectedOptions[0]?.textContent,
      focused: document.activeElement?.id })`);
    assert.deepEqual(opened, { cwd: '', root: 'Other folder…', focused: 'newCwd' }, 'no folder is guessed, the home folder least of all');
    await driver.click('#newGo');
    await waitFor('the folder error', () => page(`done(document.getElementById('newErr').textContent === 'That folder does not exist.')`));
    assert.equal(home.recorded().filter((line) => line.event === 'start').length, 0, 'nothing started');

    await driver.typeInto('#newCwd', `${home.folder}-missing\uE007`);
    await waitFor('the folder error', () => page(`done(document.getElementById('newErr').textContent === 'That folder does not exist.')`));
    await driver.typeInto('#newCwd', '\uE003'.repeat('-missing'.length));
    assert.equal(await page(`done(document.getElementById('newErr').textContent)`), '', 'the error went with the change');
    await driver.typeInto('#newCwd', '\uE007');

    await screenHas('fake claude 2.1.328 session');
    const start = home.recorded().find((line) => line.event === 'start');
    assert.equal(start.cwd, home.folder);
    claudePid = start.pid;
    await waitFor('the folder as a workspace', async () => (await stored()).roots.includes(home.folder));
  });

  test('folding and unfolding the side panel: the main area takes the rest, the pty gets its size back', async () => {
    const before = ptySize(claudePid);
    const open = await widths();
    assert.ok(open.main < open.window - 46 - 150);
    await driver.click('.rail-btn.on');
    await waitFor('the folded panel', async () => Math.abs((await widths()).main - (open.window - 46)) <= 1);
    await waitFor('a wider pty', () => ptySize(claudePid).cols > before.cols);
    assert.equal(ptySize(claudePid).rows, before.rows);
    await driver.click('.rail-btn[data-pane="active"]');
    await waitFor('the unfolded panel', async () => Math.abs((await widths()).main - open.main) <= 1);
    await waitFor('the pty size from before', () => ptySize(claudePid).cols === before.cols);
    assert.deepEqual(ptySize(claudePid), before);
  });

  test('the page keys work over the console and never reach the program', async () => {
    await focusConsole();
    const before = stdinText().length;
    await driver.chord('\uE009', '\uE008', 'N');
    await waitFor('the New session dialog', () => page(`done(document.getElementById('dlgNew').open)`));
    await driver.chord('\uE00C');
    await waitFor('the dialog closed', () => page(`done(!document.getElementById('dlgNew').open)`));
    await focusConsole();
    await driver.chord('\uE00A', '2');
    await waitFor('the All Sessions pane', () => page(`done(!document.getElementById('pane-all').hidden)`));
    await driver.chord('\uE00A', '1');
    await waitFor('the Active pane', () => page(`done(!document.getElementById('pane-active').hidden)`));
    // A line typed afterwards is the first thing the program reads since.
    await typeOnConsole('echo keys done\uE007');
    await screenHas('keys done');
    assert.equal(stdinText().slice(before), 'echo keys done\r');
  });

  test('links in the console open through the opener with no dialog; a javascript: link opens nothing', async () => {
    await typeOnConsole('link https://example.com/osc8 the-hyperlink\uE007');
    await screenHas('the-hyperlink');
    await clickAt(await spotOf('the-hyperlink'));
    await waitFor('the hyperlink opened', () => home.opens().includes('https://example.com/osc8'));
    assert.equal(await driver.alertText(), null);

    await typeOnConsole('echo plain https://example.com/plain here\uE007');
    await screenHas('https://example.com/plain');
    await clickAt(await spotOf('https://example.com/plain'));
    await waitFor('the plain link opened', () => home.opens().includes('https://example.com/plain'));
    assert.equal(await driver.alertText(), null);

    const size = ptySize(claudePid);
    await typeOnConsole('link javascript:alert(1) the-trap\uE007');
    await screenHas('the-trap');
    await clickAt(await spotOf('the-trap'));
    // The refusal is a banner note, and a note lies over the console: its size stays.
    await waitFor('the refusal note', () =>
      page(`const b = document.getElementById('banner'); done(!b.hidden && b.textContent.startsWith('Could not open the link'))`),
    );
    await sleep(400);
    assert.deepEqual(ptySize(claudePid), size);
    assert.equal(await driver.alertText(), null);
    assert.deepEqual(home.opens(), ['https://example.com/osc8', 'https://example.com/plain']);
  });

  test('"⏵⏵ accept edits on" and "⎿" are drawn with glyphs of the console font list', async () => {
    await typeOnConsole('echo ⏵⏵ accept edits on ⎿ done\uE007');
    await screenHas('⏵⏵ accept edits on');
    const drawn = await glyphsDrawn(driver, ['⏵', '⎿']);
    assert.match(drawn.font, /Symbola/);
    assert.deepEqual(drawn.missing, []);
  });

  test('a reload with the panel folded shows the console full-width and makes the program repaint', async () => {
    await driver.click('.rail-btn.on');
    await waitFor('collapsed saved', async () => (await stored()).ui.collapsed === true);
    const size = ptySize(claudePid);
    const sizesBefore = home.recorded().filter((line) => line.event === 'size').length;
    await driver.request('POST', `/session/${driver.session}/refresh`, {});
    await page(`const wait = () => (document.querySelector('.tb-console:not([hidden]) .xterm-rows') ? done(true) : setTimeout(wait, 20)); wait();`);
    await screenHas('reconnected (earlier output is not shown)');
    const now = await widths();
    assert.ok(Math.abs(now.main - (now.window - 46)) <= 1, `main ${now.main} of ${now.window}`);
    const sizes = await waitFor('one row less and back', () => {
      const seen = home.recorded().filter((line) => line.event === 'size').slice(sizesBefore);
      return seen.length >= 2 ? seen : null;
    });
    assert.deepEqual(sizes.slice(-2).map(({ cols, rows }) => ({ cols, rows })), [{ cols: size.cols, rows: size.rows - 1 }, size]);
    await driver.click('.rail-btn[data-pane="active"]');
  });

  test('an ended session starts again from the button its console names', async () => {
    await typeOnConsole('exit 3\uE007');
    await screenHas('claude exited (code 3) · click ');
    const notice = (await rows()).find((row) => row.includes('claude exited (code 3)'));
    const button = await waitFor('the header button', () => page(`const b = document.getElementById('btnResume'); done(!b.hidden && b.textContent)`));
    assert.ok(notice.includes(`── claude exited (code 3) · click ${button} to continue ──`), notice);
    const id = await page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session)`);
    const starts = home.recorded().filter((line) => line.event === 'start').length;
    await driver.click('#btnResume');
    await waitFor('a new start', () => home.recorded().filter((line) => line.event === 'start').length > starts);
    const again = home.recorded().filter((line) => line.event === 'start').pop();
    assert.ok(again.argv.includes(id), `started with its id: ${again.argv.join(' ')}`);
  });
});

describe('the first frames at start-up', { timeout: 60000 }, () => {
  test('from the moment the window maps it shows the stored theme background, never a light frame', async () => {
    const home = uxHome({ settings: { theme: 'dracula' } });
    const watcher = spawn(join(buildDir, 'tests', 'first-frames'), ['Tallowbrook', '1500'], { env: home.env, stdio: ['ignore', 'pipe', 'inherit'] });
    endWithTest(watcher.pid);
    let output = '';
    watcher.stdout.on('data', (chunk) => (output += chunk));
    const ended = new Promise((resolve) => watcher.on('exit', resolve));
    await waitFor('the frame watcher', () => output.includes('"watching"'));
    const app = spawn(exe, [], { env: home.env, stdio: 'ignore' });
    endWithTest(app.pid);
    try {
      await ended;
    } finally {
      app.kill('SIGKILL');
    }
    const reads = output.trim().split('\n').map((line) => JSON.parse(line)).filter((line) => line.spots);
    // A loaded machine reads the window only a few times in the watcher's time; a few reads still show it.
    assert.ok(reads.length >= 3, `${reads.length} reads of the window`);
    const colours = new Set(reads.flatMap((read) => read.spots.map(([colour]) => colour)));
    // Dracula's background; the spots lie in the main area, which shows only the background here.
    assert.deepEqual([...colours], ['#282a36'], `first read at ${reads[0].ms} ms: ${JSON.stringify(reads[0].spots)}`);
  });
});
