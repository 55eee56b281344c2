// The actions and the settings in the real window: the release notes after an update, double Shift,
// Search Everywhere with its delayed conversation search and the views it opens (the banner kept
// off their headers), the settings fields, a hooks change that fails, diagnostics on the
// clipboard, a changed shortcut and the feature guide, also as Find Action opens it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, sleep, tempHome, waitFor, fakeClaudeBin, useTestGit, desktopBus, startWindow } from './support.mjs';

const SHIFT = '\uE008';
const CTRL = '\uE009';
const ALT = '\uE00A';
const ESC = '\uE00C';
const ENTER = '\uE007';

const folderKey = (path) => path.replace(/[^A-Za-z0-9]/g, '-');
const userLine = (text, cwd) => JSON.stringify({ type: 'user', message: { role: 'user', content: text }, cwd, timestamp: new Date(Date.now() - 3_600_000).toISOString() });
const SESSION_ID = 'aaaabbbb-0000-4000-8000-000000000001';
// The page's lines after the back end's report: the listed session (its status padded to 9), then the counts.
const SIDEBAR_LINES =
  /\n\n---- sessions in the sidebar \(1\) ----\naaaabbbb {2}[a-z]{4,9} +unread=\d+ running=(true|false) external=false transcript=true {2}\/\S+\/W\/app\nworkspaces: 1 · past sessions known: \d+ · window focused: (true|false)$/;

// A workspace with a repository holding uncommitted work and a README, a clean one, two earlier
// conversations (one says "carrot", one "parsnip"), a listed session in view, and the settings
// of someone who last saw 0.14.3.
function settingsHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  useTestGit(home);
  Object.assign(home.env, { PATH: `${bin}:/usr/bin:/bin` });
  const sh = (folder, script) => {
    mkdirSync(folder, { recursive: true });
    return execFileSync('/bin/sh', ['-ec', script], { cwd: folder, env: home.env, encoding: 'utf8' }).trim();
  };
  const work = join(home.root, 'W');
  const app = join(work, 'app');
  sh(app, 'git init -q && printf "# App\\n\\nThe app.\\n" > README.md && git add README.md && git commit -qm one && echo more >> README.md');
  sh(join(work, 'lib'), 'git init -q && echo x > lib.txt && git add lib.txt && git commit -qm base');
  const projects = join(home.root, '.claude', 'projects', folderKey(app));
  mkdirSync(projects, { recursive: true });
  for (const [id, text] of [
    ['cccc0000-0000-4000-8000-000000000001', 'Bake a carrot cake'],
    ['dddd0000-0000-4000-8000-000000000001', 'Cook a parsnip soup'],
    [SESSION_ID, 'Tidy the app'],
  ]) {
    const path = join(projects, `${id}.jsonl`);
    writeFileSync(path, userLine(text, app) + '\n');
    const when = (Date.now() - 3_600_000) / 1000;
    utimesSync(path, when, when);
  }
  writeFileSync(join(home.root, '.claude', 'settings.json'), '{}\n');
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const record = { id: SESSION_ID, cwd: app, name: 'Tidy', status: 'suspended', hasTranscript: true, lastEvent: Date.now() - 3_600_000, unread: 0 };
  const settings = { notifyDone: false, notifyNeeds: false, seenVersion: '0.14.3' };
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [work], sessions: [record], activeId: SESSION_ID, settings, ui: {} }));
  return { ...home, work, app };
}

desktopBus();

describe('actions and settings in the real window', { timeout: 200000 }, () => {
  const home = settingsHome();
  let driver;

  const page = (body, args) => driver.run(body, args);
  const textOf = (css) => page(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [css]);
  const isOpen = (id) => page(`done(document.getElementById(arguments[0]).open)`, [id]);
  const stored = async () => (await driver.invoke('store_load')).value;
  const clipboard = () => execFileSync(join(buildDir, 'tests', 'read-clipboard'), { env: home.env, encoding: 'utf8' });
  const keys = (list) => driver.actions([{ type: 'key', id: 'keys', actions: list }]);
  const tap = (key) => [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
  // A field changed as a user leaves it: its value, then "change".
  const setField = (css, value) =>
    page(`const field = document.querySelector(arguments[0]); field.value = arguments[1];
      field.dispatchEvent(new Event('change', { bubbles: true })); done(true);`, [css, value]);
  const fieldValue = (css) => page(`done(document.querySelector(arguments[0]).value)`, [css]);
  // The palette's list as [{heading, title, index}].
  const paletteRows = () =>
    page(`let heading = '';
      const rows = [];
      for (const node of document.getElementById('palList').children) {
        if (node.classList.contains('pal-head')) heading = node.textContent;
        else if (node.classList.contains('pal-row')) rows.push({ heading, title: node.querySelector('.pal-title').textContent, index: node.dataset.index });
      }
      done(rows);`);
  const under = async (heading) => (await paletteRows()).filter((row) => row.heading === heading).map((row) => row.title);
  // The palette's text set from scratch, then typed key by key.
  async function query(text) {
    await page(`const input = document.getElementById('palInput'); input.value = ''; input.dispatchEvent(new Event('input')); done(true);`);
    await driver.typeInto('#palInput', text);
  }
  async function openPalette() {
    await driver.chord(CTRL, SHIFT, 'p');
    await waitFor('Search Everywhere', () => isOpen('dlgPalette'));
  }
  async function openFromPalette(text, heading, title) {
    await openPalette();
    await query(text);
    const row = await waitFor(`"${title}" under ${heading}`, async () => (await paletteRows()).find((r) => r.heading === heading && r.title === title));
    await page(`document.querySelector('#palList .pal-row[data-index="' + arguments[0] + '"]').click(); done(true);`, [row.index]);
    await waitFor('the palette to close', async () => !(await isOpen('dlgPalette')));
  }

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('after an update from 0.14.3 the release notes list 0.15.1, 0.15.0 and 0.14.4, newest first', async () => {
    await waitFor('the release notes', () => isOpen('dlgWhatsNew'));
    assert.equal(await textOf('#wnTitle'), "What's new in Tallowbrook");
    assert.deepEqual(await page(`done([...document.querySelectorAll('#wnList h3')].map((node) => node.textContent))`), [
      'Version 0.15.1',
      'Version 0.15.0',
      'Version 0.14.4',
    ]);
    await driver.click('#dlgWhatsNew [data-close]');
    const version = (await driver.invoke('app_info')).value.version;
    await waitFor('the seen version stored', async () => (await stored()).settings.seenVersion === version);
  });

  test('Shift tapped twice 150 ms apart opens Search Everywhere; Shift, A, Shift and a held Shift do not', async () => {
    await keys([...tap(SHIFT), { type: 'pause', duration: 150 }, ...tap(SHIFT)]);
    await waitFor('Search Everywhere', () => isOpen('dlgPalette'));
    await driver.chord(ESC);
    await waitFor('the palette to close', async () => !(await isOpen('dlgPalette')));

    await sleep(500);
    await keys([...tap(SHIFT), ...tap('a'), ...tap(SHIFT)]);
    await sleep(500);
    assert.equal(await isOpen('dlgPalette'), false, 'a key between the taps');
    // A held key repeats its key press; WebDriver cannot hold one, so the repeats are dispatched.
    await page(`const press = (type, repeat) => window.dispatchEvent(new KeyboardEvent(type, { key: 'Shift', code: 'ShiftLeft', shiftKey: type === 'keydown', repeat }));
      press('keydown', false);
      for (let i = 0; i < 8; i++) press('keydown', true);
      press('keyup', false);
      done(true);`);
    await sleep(500);
    assert.equal(await isOpen('dlgPalette'), false, 'a held Shift');
  });

  test('">com" lists Compose a message, Compare tries and Commit changes first, in that order', async () => {
    await openPalette();
    await query('>com');
    await waitFor('the actions', async () => (await paletteRows()).length > 3);
    const rows = await paletteRows();
    assert.deepEqual([...new Set(rows.map((row) => row.heading))], ['Actions']);
    assert.deepEqual(rows.slice(0, 3).map((row) => row.title), ['Compose a message', 'Compare tries', 'Commit changes']);
  });

  test('conversations are searched once, 320 ms after the last key, from three letters; a late answer to an older text is dropped', async () => {
    // The page's searches with their times; the answer for "carrot" is held back 1.5 s.
    await page(`const handler = window.webkit.messageHandlers.tb;
      const post = handler.postMessage.bind(handler);
      window.__searches = [];
      window.__typed = 0;
      // Captured on the way down, so the time is taken before the palette's own handler starts its pause.
      document.addEventListener('input', (event) => event.target.id === 'palInput' && (window.__typed = performance.now()), true);
      handler.postMessage = (text) => {
        const message = JSON.parse(text);
        if (message.cmd !== 'transcript_search') return post(text);
        window.__searches.push({ query: message.args.query, limit: message.args.limit, at: performance.now() - window.__typed });
        if (message.args.query !== 'carrot') return post(text);
        return post(text).then((reply) => new Promise((resolve) => setTimeout(() => {
          resolve(reply);
          window.__carrotAnswered = true;
        }, 1500)));
      };
      done(true);`);
    await query('pa');
    await sleep(800);
    assert.deepEqual(await page(`done(window.__searches)`), [], 'two letters search nothing');

    // The rest comes as one input, as a paste does: keys typed one by one can be further apart than
    // the pause on a loaded machine, and each such pause rightly searches what is there.
    await page(`const input = document.getElementById('palInput'); input.focus(); document.execCommand('insertText', false, 'rsnip'); done(input.value);`);
    await waitFor('the conversation hit', async () => (await under('In conversations')).length > 0);
    assert.deepEqual(await under('In conversations'), ['Cook a parsnip soup']);
    const searches = await page(`done(window.__searches)`);
    assert.deepEqual(searches.map(({ query, limit }) => [query, limit]), [['parsnip', 8]]);
    assert.ok(searches[0].at >= 300 && searches[0].at < 3000, `searched ${searches[0].at} ms after the last key`);

    await query('carrot');
    await waitFor('the carrot search', () => page(`done(window.__searches.some((s) => s.query === 'carrot'))`));
    await query('parsnip');
    await waitFor('the parsnip hit again', async () => (await under('In conversations')).length > 0);
    // The page takes the answer up in the task that hands it over, before this look can run.
    await waitFor('the late carrot answer', () => page(`done(window.__carrotAnswered === true)`));
    assert.deepEqual(await under('In conversations'), ['Cook a parsnip soup'], 'the late carrot answer replaced nothing');
    await driver.chord(ESC);
  });

  test('Ctrl+Shift+A, then keys typed: the text goes after "> ", opened afresh or again over typed text, and Enter runs the action', async () => {
    await waitFor('the palette to close', async () => !(await isOpen('dlgPalette')));
    const typed = async (text) => {
      await keys([...text].flatMap(tap));
      return fieldValue('#palInput');
    };
    await driver.chord(CTRL, SHIFT, 'a');
    await waitFor('Find Action', () => isOpen('dlgPalette'));
    assert.equal(await typed('settings'), '> settings');
    await driver.chord(CTRL, SHIFT, 'a');
    await waitFor('the text reset', async () => (await fieldValue('#palInput')) === '> ');
    assert.equal(await typed('keyboard'), '> keyboard');
    await waitFor('the action', async () => (await under('Actions'))[0] === 'Keyboard shortcuts');
    await driver.chord(ENTER);
    await waitFor('the Shortcuts settings', async () => (await isOpen('dlgSettings')) && page(`done(!document.getElementById('spane-shortcuts').hidden)`));
    await driver.chord(ESC);
    await waitFor('the settings to close', async () => !(await isOpen('dlgSettings')));
  });

  // The banner takes a row of its own over a full view: it never covers the view's header.
  async function bannerClearOf(view, note) {
    await waitFor(`the note "${note}"`, async () => (await textOf('#banner')) === note);
    const geometry = await page(`const banner = document.getElementById('banner').getBoundingClientRect();
      const view = document.getElementById(arguments[0]);
      const head = view.firstElementChild.getBoundingClientRect();
      const hit = document.elementFromPoint(head.left + 20, head.top + Math.min(head.height / 2, 6));
      done({ bannerBottom: banner.bottom, bannerHeight: banner.height, viewTop: view.getBoundingClientRect().top, headInView: view.contains(hit) });`, [view]);
    assert.ok(geometry.bannerHeight > 0, `the banner shows over ${view}`);
    assert.ok(geometry.viewTop >= geometry.bannerBottom - 0.5, `${view} starts below the banner: ${JSON.stringify(geometry)}`);
    assert.ok(geometry.headInView, `the header of ${view} is not covered`);
  }

  // A note to show over the open view: the diagnostics action, run from the palette.
  async function copyDiagnostics() {
    await openPalette();
    await query('>copy diagnostics');
    await waitFor('the action', async () => (await under('Actions'))[0] === 'Copy diagnostics');
    await driver.chord(ENTER);
  }

  test('the palette opens a changed repository in the commit view and a Markdown file in the document view; Ctrl+Shift+O the code view; the banner stays off their headers', async () => {
    const viewShown = (id) => waitFor(id, () => page(`done(!document.getElementById(arguments[0]).hidden)`, [id]));
    const copied = 'Diagnostics copied - paste them to Claude.';

    await openFromPalette('app', 'Repositories', 'app');
    await viewShown('commitview');
    await copyDiagnostics();
    await bannerClearOf('commitview', copied);
    assert.match(clipboard(), SIDEBAR_LINES);

    await openFromPalette('readme', 'Markdown files', 'README.md');
    await viewShown('docview');
    await copyDiagnostics();
    await bannerClearOf('docview', copied);

    await driver.chord(CTRL, SHIFT, 'o');
    await viewShown('codeview');
    await copyDiagnostics();
    await bannerClearOf('codeview', copied);
  });

  test('a clean repository opens in the git view, the banner off its header', async () => {
    await openFromPalette('lib', 'Repositories', 'lib');
    await waitFor('the git view', () => page(`done(!document.getElementById('gitview').hidden)`));
    await copyDiagnostics();
    await bannerClearOf('gitview', 'Diagnostics copied - paste them to Claude.');
  });

  test('settings: history days, console size and budget follow their rules and are stored', async () => {
    await driver.click('#btnSettings');
    await waitFor('the settings', () => isOpen('dlgSettings'));
    await driver.click('#stab-general');
    for (const [typed, days] of [['400', 30], ['12.6', 13]]) {
      await setField('#setHistoryDays', typed);
      await waitFor(`${typed} days shown as ${days}`, async () => (await fieldValue('#setHistoryDays')) === String(days));
      await waitFor(`keep_days ${days}`, async () => (await driver.invoke('history_config')).value?.keep_days === days);
    }

    await driver.click('#stab-appearance');
    await setField('#setTermSize', '30');
    assert.equal(await fieldValue('#setTermSize'), '13');
    await driver.click('#stab-notifications');
    await setField('#setBudget', '7.456');
    assert.equal(await fieldValue('#setBudget'), '7.46');
    await waitFor('the settings stored', async () => {
      const settings = (await stored()).settings;
      return settings.termSize === 13 && settings.dailyBudget === 7.46;
    });
  });

  test('a hooks change that cannot be written puts the box back and names the settings file', async () => {
    const claudeDir = join(home.root, '.claude');
    const settingsFile = join(claudeDir, 'settings.json');
    chmodSync(settingsFile, 0o444);
    // The write permission does not stop root: a folder where the replacement is written does.
    mkdirSync(join(claudeDir, 'settings.json.tallowbrook-tmp'));
    await driver.click('#stab-general');
    assert.equal(await page(`done(document.getElementById('setGlobal').checked)`), false);
    await driver.click('#setGlobal');
    await waitFor('the error', () => page(`done(document.getElementById('setGlobalHelp').classList.contains('set-error'))`));
    assert.equal(await page(`done(document.getElementById('setGlobal').checked)`), false);
    assert.match(await textOf('#setGlobalHelp'), new RegExp(`^Could not change ${settingsFile.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}: \\S`));
  });

  test('"Copy diagnostics" puts the report and the sidebar lines on the clipboard', async () => {
    await driver.click('#stab-troubleshooting');
    assert.equal(await textOf('#setDiag'), 'Copy diagnostics');
    await driver.click('#setDiag');
    await waitFor('the button to say so', async () => (await textOf('#setDiag')) === 'Copied - paste it to Claude');
    const text = clipboard();
    const report = (await driver.invoke('diagnostics')).value;
    assert.ok(text.startsWith(report.split('\n')[0]), 'the back end report comes first');
    assert.match(text, SIDEBAR_LINES);
  });

  test('Shortcuts: New session takes Alt+N; fixed and taken keys are refused; Esc ends the capture only; its own default again removes the entry', async () => {
    await driver.click('#stab-shortcuts');
    const change = () => page(`document.querySelector('#keymapList .km-row[data-id="new"] [data-km="change"]').click(); done(true);`);
    const error = () => textOf('#keymapErr');

    await change();
    await driver.chord(ALT, 'n');
    await waitFor('the keymap stored', async () => JSON.stringify((await stored()).settings.keymap) === '{"new":"Alt+N"}');
    assert.equal(await textOf('#newKeys'), 'Alt+N');

    await change();
    await driver.chord(CTRL, '1');
    assert.equal(await error(), 'Ctrl+1 is kept for moving between sessions and panels.');
    await driver.chord(CTRL, SHIFT, 'm');
    assert.equal(await error(), 'Ctrl+Shift+M is already used by "Compose a message". Change or remove that one first.');
    // Esc ends the capture, not the dialog.
    await driver.chord(ESC);
    assert.equal(await textOf('#keymapList .km-row[data-id="new"] .keys'), 'Alt+N');
    assert.equal(await isOpen('dlgSettings'), true);
    await change();
    await driver.chord(CTRL, SHIFT, 'n');
    await waitFor('the entry removed', async () => (await stored()).settings.keymap === undefined);
    assert.equal(await textOf('#newKeys'), 'Ctrl+Shift+N');
  });

  test('the guide filter "revert" puts the revert entry first; "xyzzy" finds nothing and says what to try', async () => {
    await driver.click('#stab-guide');
    await driver.typeInto('#guideFilter', 'revert');
    assert.equal(await textOf('#guideList .guide-name'), 'Revert a file or a whole turn - Changes and Local history');
    await page(`const box = document.getElementById('guideFilter'); box.value = 'xyzzy'; box.dispatchEvent(new Event('input')); done(true);`);
    assert.equal(await textOf('#guideList'), 'Nothing in the guide matches "xyzzy". Try one word, like revert, shelve or budget.');
  });

  test('Ctrl+Shift+A, "feature guide", Enter: the keys typed next go into the guide filter', async () => {
    await setField('#guideFilter', '');
    await driver.chord(ESC);
    await waitFor('the settings to close', async () => !(await isOpen('dlgSettings')));
    await driver.chord(CTRL, SHIFT, 'a');
    await waitFor('Find Action', () => isOpen('dlgPalette'));
    await keys([...'feature guide'].flatMap(tap));
    await waitFor('the action', async () => (await under('Actions'))[0] === 'Feature guide: what each panel can do');
    await driver.chord(ENTER);
    await waitFor('the Guide settings', async () => (await isOpen('dlgSettings')) && page(`done(!document.getElementById('spane-guide').hidden)`));
    await keys([...'shelve'].flatMap(tap));
    assert.equal(await fieldValue('#guideFilter'), 'shelve');
    assert.equal(await textOf('#guideList .guide-name'), 'Shelve and unshelve - Commit window');
  });
});
