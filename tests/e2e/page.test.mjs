// The main window's page in the real window: first start, the saved state, the start-up
// screen, hook events of a session in a plain terminal moving its row, and a reload.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver, buildDir, exe, tempHome, waitFor, startWindow } from './support.mjs';

const SESSION = '3f2b9c41-6d1e-4a57-9b8e-0c1d2e3f4a5b';
const TAB = '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d';
const fakeClaude = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'fake-claude');

// Transcripts of three folders, as Claude Code keeps them under ~/.claude/projects.
function writeTranscripts(home) {
  const folders = ['alpha', 'beta', 'gamma'].map((name) => join(home.root, 'work', name));
  folders.forEach((folder, i) => {
    mkdirSync(folder, { recursive: true });
    const project = join(home.root, '.claude', 'projects', folder.replace(/[^A-Za-z0-9]/g, '-'));
    mkdirSync(project, { recursive: true });
    const id = `00000000-0000-4000-8000-00000000000${i}`;
    const line = {
      type: 'user',
      sessionId: id,
      cwd: folder,
      timestamp: '2026-01-05T10:00:00.000Z',
      message: { role: 'user', content: `work in ${folder}` },
      uuid: `10000000-0000-4000-8000-00000000000${i}`,
      parentUuid: null,
    };
    writeFileSync(join(project, `${id}.jsonl`), JSON.stringify(line) + '\n');
  });
  return folders;
}

// One `tallowbrook --hook` run, as Claude Code starts it: in a plain terminal, or in a
// console of the application (`tab`).
function hook(home, event, tab = null) {
  return new Promise((resolve, reject) => {
    const env = { ...home.env };
    if (tab) env.TALLOWBROOK_TAB = tab;
    else delete env.TALLOWBROOK_TAB;
    const child = spawn(exe, ['--hook'], { env, stdio: ['pipe', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', (code) => resolve(code));
    child.stdin.end(JSON.stringify(event));
  });
}

describe('the main page', () => {
  const home = tempHome();
  const folders = writeTranscripts(home);
  const folder = join(home.root, 'work', 'delta');
  mkdirSync(folder, { recursive: true });
  const statePath = join(home.data, 'state.json');
  let driver;

  const row = (id = SESSION) =>
    driver.run(
      `const row = document.querySelector('#pane-all .row[data-id="' + arguments[0] + '"]');
       done(row && { label: row.getAttribute('aria-label'), sub: row.querySelector('.row-sub').textContent,
                     unread: row.classList.contains('unread'), count: row.querySelector('.count')?.textContent ?? null });`,
      [id],
    );
  const rowLabel = (label, id = SESSION) =>
    waitFor(`the row "${label}"`, async () => {
      const found = await row(id);
      return found?.label === label && found;
    });
  const pageStarted = () =>
    driver.run(`
      const started = () => document.documentElement.dataset.started && document.querySelector('#rail [data-pane]');
      const wait = () => (started() ? done(true) : setTimeout(wait, 20));
      wait();`);

  before(async () => {
    // The stand-in claude, where this build has one, for a console of the application.
    if (existsSync(fakeClaude)) {
      const bin = join(home.root, 'bin');
      mkdirSync(bin, { recursive: true });
      symlinkSync(fakeClaude, join(bin, 'claude'));
      home.env.PATH = `${bin}:${home.env.PATH}`;
    }
    driver = await startWindow(home);
    await pageStarted();
  });

  after(() => driver?.stop());

  test('the first start saves version 1 with the default settings', async () => {
    // The version is recorded last at start-up, after the workspaces were seeded.
    const saved = await waitFor('state.json', () => {
      const stored = existsSync(statePath) && JSON.parse(readFileSync(statePath, 'utf8'));
      return stored?.settings?.seenVersion && stored;
    });
    assert.equal(saved.version, 1);
    assert.deepEqual(
      { notifyDone: saved.settings.notifyDone, notifyNeeds: saved.settings.notifyNeeds },
      { notifyDone: false, notifyNeeds: true },
    );
    assert.deepEqual(saved.ui, { panel: 'active', collapsed: false, width: 300, gitNewestFirst: true });
    assert.deepEqual(saved.sessions, []);
    const past = await driver.invoke('past_sessions', { limit: 400 });
    if (past.ok) {
      for (const folder of folders) assert.ok(saved.roots.includes(folder), `${folder} in ${saved.roots}`);
      assert.deepEqual(saved.roots, [...saved.roots].sort((a, b) => a.localeCompare(b)));
    } else {
      assert.deepEqual(saved.roots, [], 'without transcript commands there is nothing to seed from');
    }
  });

  test('the start-up screen: rail, side panel, summary and the empty state', async () => {
    await driver.request('POST', `/session/${driver.session}/window/rect`, { width: 1200, height: 760 });
    const facts = await driver.run(`
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      done({
        rail: box('rail').width,
        panes: document.querySelectorAll('#rail [data-pane]').length,
        gear: Boolean(document.querySelector('#rail #btnSettings')),
        panel: box('panel').width,
        brand: document.querySelector('#panel .brand-name').textContent,
        summary: document.getElementById('summary').textContent,
        newButton: document.getElementById('btnNew').offsetParent !== null,
        empty: document.querySelector('#empty h1').textContent,
        title: document.title,
      });`);
    assert.deepEqual(facts, {
      rail: 46,
      panes: 10,
      gear: true,
      panel: 300,
      brand: 'Tallowbrook',
      summary: 'all quiet',
      newButton: true,
      empty: 'One window for every Claude console',
      title: 'Tallowbrook',
    });
    const png = await driver.request('GET', `/session/${driver.session}/screenshot`);
    const shots = join(buildDir, 'tests', 'screenshots');
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, 'page-start.png'), Buffer.from(png, 'base64'));
  });

  test('hook events of a session in a terminal move its row', async () => {
    assert.equal(await hook(home, { hook_event_name: 'SessionStart', session_id: SESSION, cwd: folder, source: 'startup' }), 0);
    await rowLabel('delta, ready');
    // All Sessions shows the folder below its workspace; this one is a workspace of its own.
    assert.equal((await row()).sub, 'terminal · ready');

    const prompt = 'p'.repeat(200);
    await hook(home, { hook_event_name: 'UserPromptSubmit', session_id: SESSION, cwd: folder, prompt });
    const working = await rowLabel(`${'p'.repeat(139)}…, working`);
    assert.ok(working.sub.endsWith(`you: ${'p'.repeat(139)}…`), working.sub);

    // No session is selected, so this one is not in view.
    await hook(home, { hook_event_name: 'PermissionRequest', session_id: SESSION, cwd: folder, tool_name: 'Bash', tool_input: { command: 'make' } });
    const needs = await rowLabel(`${'p'.repeat(139)}…, needs you`);
    assert.deepEqual([needs.unread, needs.count], [true, '1']);
    assert.equal(await driver.run(`done(document.getElementById('summary').textContent)`), '1 need you');

    await hook(home, { hook_event_name: 'Stop', session_id: SESSION, cwd: folder, background_tasks: [], session_crons: [] });
    const done = await rowLabel(`${'p'.repeat(139)}…, done`);
    assert.equal(done.count, '2');
    await waitFor('the log line', () => home.log().includes(`ui    status ${SESSION.slice(0, 8)} needs -> done (Stop) notify=done`));
  });

  test('a reload keeps the sessions from the saved state', async () => {
    await waitFor('the saved session', () => {
      const saved = JSON.parse(readFileSync(statePath, 'utf8'));
      return saved.sessions.some((record) => record.id === SESSION && record.status === 'done');
    });
    await driver.request('POST', `/session/${driver.session}/refresh`, {});
    await pageStarted();
    // Its console does not run in this program, so after a reload it counts as not running.
    const reloaded = await rowLabel(`${'p'.repeat(139)}…, not running`);
    assert.equal(reloaded.count, '2');
    await hook(home, { hook_event_name: 'UserPromptSubmit', session_id: SESSION, cwd: folder, prompt: 'again' });
    await rowLabel(`${'p'.repeat(139)}…, working`);
  });

  test('a reload keeps a running console, its status and tells it reconnected', async (t) => {
    if (!existsSync(fakeClaude) || !(await driver.invoke('sessions_running')).ok) {
      t.skip('this build runs no consoles');
      return;
    }
    const spawned = await driver.invoke('session_spawn', { id: TAB, cwd: folder, args: [], cols: 80, rows: 24 });
    assert.deepEqual(spawned, { ok: true, value: null });
    await hook(home, { hook_event_name: 'SessionStart', session_id: SESSION.replace('3f', '4f'), cwd: folder }, TAB);
    await hook(home, { hook_event_name: 'PermissionRequest', session_id: SESSION.replace('3f', '4f'), cwd: folder, tool_name: 'Write' }, TAB);
    await rowLabel('delta, needs you', TAB);
    await waitFor('the saved console session', () =>
      JSON.parse(readFileSync(statePath, 'utf8')).sessions.some((record) => record.id === TAB && record.status === 'needs'),
    );

    await driver.request('POST', `/session/${driver.session}/refresh`, {});
    await pageStarted();
    await rowLabel('delta, needs you', TAB);
    // The terminal draws its rows once its session is in view.
    await driver.run(`document.querySelector('#pane-active .row[data-id="' + arguments[0] + '"]').click(); done(true);`, [TAB]);
    await waitFor('the reconnected notice', () =>
      driver.run(
        `done(document.querySelector('.tb-console[data-session="' + arguments[0] + '"] .xterm-rows')?.textContent.includes('── reconnected (earlier output is not shown) ──'))`,
        [TAB],
      ));

    assert.deepEqual(await driver.invoke('session_kill', { id: TAB }), { ok: true, value: null });
    await rowLabel('delta, ended', TAB);
  });
});

describe('the answers the page is served with', () => {
  test('hold the stored text as it is, and no text in them ends their element', async (t) => {
    const home = tempHome();
    const breakout = '/work/x</script><script>window.brokeOut = 1</script><!--';
    mkdirSync(home.data, { recursive: true, mode: 0o700 });
    writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [breakout], sessions: [], activeId: null, settings: {}, ui: {} }));
    const driver = await startWindow(home);
    t.after(() => driver.stop());
    const seen = await driver.run(`const served = JSON.parse(document.getElementById('tb-start').textContent);
      done({ roots: served.store_load.result.roots, version: served.app_info.result.version, running: served.sessions_running.ok,
             brokeOut: window.brokeOut ?? null, scripts: document.scripts.length });`);
    assert.deepEqual(seen.roots, [breakout]);
    assert.equal(seen.version, (await driver.invoke('app_info')).value.version);
    assert.equal(seen.running, true);
    assert.equal(seen.brokeOut, null);
    assert.equal(seen.scripts, 2, 'the answers and the page script, nothing more');
  });

  test('a stored state whose read never ends still gives a shown window that says what it waits for', async (t) => {
    const home = tempHome();
    mkdirSync(home.data, { recursive: true, mode: 0o700 });
    execFileSync('mkfifo', ['-m', '600', join(home.data, 'state.json')]); // nobody ever writes it
    const driver = await WebDriver.start(home.env, ['--automation'], exe, { ownPage: false });
    t.after(() => driver.stop());
    const look = () =>
      driver
        .request('POST', `/session/${driver.session}/execute/sync`, {
          script: `const error = document.getElementById('emptyError');
            return document.URL === 'about:blank' ? null : { started: document.documentElement.dataset.started === 'true',
              error: error && !error.hidden ? error.textContent : null, shown: document.visibilityState === 'visible' };`,
          args: [],
        })
        .catch(() => null); // the first, blank document being replaced
    const seen = await waitFor('a page that started or says why not', async () => {
      const now = await look();
      return now?.shown && (now.started || now.error) ? now : null;
    });
    // Where the read is refused at once the page simply starts; where it hangs it says so.
    if (!seen.started) {
      assert.equal(seen.error, 'Tallowbrook is waiting: loading the saved state has not answered in 5 seconds - the data folder may not be answering.');
    }
  });
});
