// The session header in the real window: Remote Control turned on in the stand-in claude shows in the
// bar, "Turn off" waits while Claude works and types /remote-control once it is idle; the More menu
// opens "What Claude loads here", whose "Open" hands a file to the editor; the Code button offers the
// repositories below the folder; More opens the commit view and the local history.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, fakeClaudeBin, useTestGit, desktopBus, startWindow } from './support.mjs';

function headerHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  useTestGit(home);
  const opened = join(home.root, 'editor-record.txt');
  const editor = join(bin, 'record-editor');
  writeFileSync(editor, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(editor, 0o755);
  const folder = join(home.root, 'proj');
  mkdirSync(join(home.root, '.claude'), { recursive: true });
  mkdirSync(folder, { recursive: true });
  // Two repositories below the session's folder, which is none itself.
  for (const repo of ['alpha', 'Beta']) {
    mkdirSync(join(folder, repo));
    execFileSync('git', ['init', '-q'], { cwd: join(folder, repo), env: home.env });
  }
  writeFileSync(join(home.root, '.claude', 'CLAUDE.md'), 'Be brief.\n');
  writeFileSync(join(folder, 'CLAUDE.md'), '# proj\n\nTests first.\n');
  writeFileSync(join(folder, '.mcp.json'), JSON.stringify({ mcpServers: { db: { command: 'db-server', args: ['--token', 'sekrit'] } } }));
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const settings = { notifyDone: false, notifyNeeds: false, editor: 'custom', editorCustom: `${editor} {file}` };
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings, ui: {} }));
  const record = join(home.root, 'claude-record.jsonl');
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  home.env.FAKE_CLAUDE_RECORD = record;
  const typed = () =>
    (existsSync(record) ? readFileSync(record, 'utf8').split('\n') : [])
      .flatMap((line) => {
        try {
          return [JSON.parse(line)];
        } catch {
          return [];
        }
      })
      .filter((line) => line.event === 'stdin')
      .map((line) => Buffer.from(line.data, 'base64').toString('utf8'))
      .join('');
  const editorCalls = () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim().split('\n').filter(Boolean) : []);
  return { ...home, folder, typed, editorCalls };
}

desktopBus();

describe('the session header in the real window', { timeout: 150000 }, () => {
  const home = headerHome();
  let driver;
  let id;

  const page = (body, args) => driver.run(body, args);
  const click = (css) => driver.click(css);
  // Elements drawn anew on every render are clicked in the page.
  const clickNow = (css) => page(`document.querySelector(arguments[0]).click(); done(true)`, [css]);
  const text = (css) => page(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [css]);
  const shown = (css) => page(`const node = document.querySelector(arguments[0]); done(Boolean(node) && !node.closest('[hidden]'))`, [css]);
  const typeOnConsole = (data) => driver.invoke('session_write', { id, data });
  const stateIs = (words) => waitFor(`the state "${words}"`, async () => (await text('#barState')) === words, 20000);

  before(async () => {
    driver = await startWindow(home, { ready: '#btnNew' });
  });

  after(() => driver?.stop());

  test('a running session shows its name, folder, state and buttons', async () => {
    await click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; done(true);`, [home.folder]);
    await click('#newGo');
    await waitFor('the header', () => shown('#barTitle'));
    id = await page(`done(document.querySelector('.tb-console:not([hidden])').dataset.session)`);
    await stateIs('ready');
    assert.equal(await text('#barTitle'), 'proj');
    assert.equal(await text('#barSub'), home.folder);
    assert.equal(await text('#btnClose'), 'Close');
    assert.equal(await shown('#btnResume'), false);
    assert.equal(await shown('#barRemote'), false);
    for (const later of ['#btnPlan', '#btnChanges', '#barPhone']) assert.equal(await shown(later), false, later);
    assert.equal(await text('#btnCode'), 'Code');
    assert.equal(await shown('#btnCode'), true);
    await driver.screenshot('header');
  });

  test('Remote Control turned on in the console shows as "Remote control on"', async () => {
    await typeOnConsole('/remote-control\r');
    await waitFor('the bridge_status line', async () => {
      const answer = await driver.invoke('session_remote', { session: id });
      return answer.value?.active === true;
    });
    // Selecting the session checks at once.
    await clickNow(`.row[data-id="${id}"]`);
    await waitFor('"Remote control on"', () => shown('#btnRemoteOpen'));
    assert.equal(await text('#btnRemoteOpen'), 'Remote control on');
    assert.equal(await page(`done(document.getElementById('btnRemoteOpen').disabled)`), false);
    assert.match(home.log(), /INFO {2}ui {4}remote control on \S{8}/);
  });

  test('"Turn off" while Claude works only says it is busy', async () => {
    await typeOnConsole('bash sleep 4\r');
    await stateIs('working');
    const before = home.typed();
    await click('#btnRemoteOff');
    await waitFor('the busy note', async () => (await text('#banner'))?.startsWith('Claude is busy in this session'));
    assert.equal(home.typed(), before, 'nothing was typed into the console');
  });

  test('"Turn off" on an idle session types /remote-control and a carriage return, and the indicator goes', async () => {
    await waitFor('the turn to end', async () => ['ready', 'done'].includes(await text('#barState')), 20000);
    await waitFor('"Turn off" to be drawn', () => shown('#btnRemoteOff'));
    const before = home.typed().length;
    await click('#btnRemoteOff');
    assert.equal(await text('#banner'), "Claude's Remote Control panel is open in the console - choose Disconnect there.");
    await waitFor('the typed command', () => home.typed().slice(before) === '/remote-control\r');
    // The stand-in disconnects at once; the check 3 s after the turn-off sees it.
    await waitFor('the indicator to go', async () => !(await shown('#barRemote')), 15000);
    assert.match(home.log(), /INFO {2}ui {4}remote control off \S{8}/);
  });

  test('More → "Rules, skills and MCP" lists what Claude loads, and "Open" hands a file to the editor', async () => {
    await click('#btnMore');
    await page(
      `[...document.querySelectorAll('#barMenu .tb-menu-item')].find((item) => item.textContent === 'Rules, skills and MCP').click(); done(true);`,
    );
    await waitFor('the rules dialog', () => page(`done(document.getElementById('dlgRules').open)`));
    const selected = await page(`done(document.querySelector('#rulesTabs [aria-selected="true"]').textContent)`);
    assert.equal(selected, 'Rules and memory');
    await waitFor('the rule rows', () => shown('#rulesList .rules-row'));
    const headings = await page(`done([...document.querySelectorAll('#rulesList .rules-group')].map((node) => node.textContent))`);
    assert.deepEqual(headings, ['This project and the folders above it', 'All projects']);
    assert.equal(await text('#rulesInfo'), `Claude loads these for sessions in ${home.folder}. Open one to read or edit it.`);
    const first = await page(`done(document.querySelector('#rulesList .rules-row').textContent)`);
    assert.match(first, /^CLAUDE\.md \(proj\)3 linesOpen$/);

    await clickNow('#rulesList .rules-row .rules-open');
    await waitFor('the editor to be run', () => home.editorCalls().length > 0);
    assert.deepEqual(home.editorCalls(), [join(home.folder, 'CLAUDE.md')]);

    await click('#rulesTabs [data-tab="mcp"]');
    await waitFor('the MCP rows', async () => (await text('#rulesList .rules-row .rules-name')) === 'db');
    assert.match(await text('#rulesInfo'), /Only names are shown - never arguments, environment or headers\./);
    assert.doesNotMatch(await text('#rulesList'), /sekrit/);
    await page(`document.querySelector('#dlgRules [data-close]').click(); done(true)`);
  });
  test('Code lists the repositories below the folder and opens the code view at the one chosen', async () => {
    const items = async () =>
      page(`done([...document.querySelectorAll('#codeMenu .tb-menu-item')].map((item) => [item.textContent, item.title]))`);
    await click('#btnCode');
    await waitFor('the places menu', () => shown('#codeMenu'));
    assert.deepEqual(await items(), [
      ['alpha', join(home.folder, 'alpha')],
      ['Beta', join(home.folder, 'Beta')],
      ['proj the whole folder', home.folder],
    ]);
    await driver.screenshot('header-code-menu');
    await driver.chord('\uE00C');
    await waitFor('the menu hidden by Esc', async () => !(await shown('#codeMenu')));
    await click('#btnCode');
    await waitFor('the places menu', () => shown('#codeMenu'));
    await page(`[...document.querySelectorAll('#codeMenu .tb-menu-item')].find((item) => item.textContent === 'Beta').click(); done(true);`);
    await waitFor('the code view', () => shown('#codeview .cv-head'));
    assert.equal(await text('#codeview .cv-root'), 'Beta');
    assert.equal(await shown('#codeMenu'), false);
    await click('#codeview [data-cv="close"]');
    await waitFor('the console again', () => shown('#barTitle'));
  });

  test('More → "Commit changes" and "Local history" open their views for the session\'s repository', async () => {
    await click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; done(true);`, [join(home.folder, 'alpha')]);
    await click('#newGo');
    await waitFor('the alpha session', async () => (await text('#barTitle')) === 'alpha');
    await click('#btnMore');
    const entries = await page(`done([...document.querySelectorAll('#barMenu .tb-menu-item')].map((item) => item.textContent))`);
    assert.deepEqual(entries, ['Compose a message', 'Mark unread', 'Pin to the top', 'Rename', 'Commit changes', 'Local history', 'Rules, skills and MCP']);
    await driver.screenshot('header-more-menu');
    await click('#barMenu [data-item="commit"]');
    await waitFor('the commit view', () => shown('#commitview'));
    await page(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); done(true);`);
    await waitFor('the console again', () => shown('#barTitle'));
    await click('#btnMore');
    await click('#barMenu [data-item="localHistory"]');
    await waitFor('the local history view', () => shown('#histview'));
  });
});
