// Updating itself in the real window: a copy of the build in a temporary folder checks a local
// https server with a test CA, shows the button and the dialog, refuses bad packages, installs a good
// one in place and runs again from the same path.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { buildDir, tempHome, waitFor, fakeClaudeBin, startWindow } from './support.mjs';
import { MANIFEST_PATH, makeCa, makeKey, makePackage, manifest, sign, startServer } from '../fixtures/update/release.mjs';

const FIRST_CHECK_MS = 5000;
const PROGRAM_FILES = ['icons', 'libtallowbrook-desktop.so', 'libtallowbrook-shell.so', 'tallowbrook'];

function copyProgram(to, marker) {
  mkdirSync(to, { recursive: true });
  for (const name of PROGRAM_FILES) cpSync(join(buildDir, name), join(to, name), { recursive: true });
  if (marker) writeFileSync(join(to, 'icons', marker), marker);
}

const inode = (path) => statSync(path).ino;

describe('updating itself', { timeout: 200000 }, () => {
  const home = tempHome();
  const app = join(home.root, 'app');
  const www = join(home.root, 'www');
  const folder = join(home.root, 'proj');
  let server;
  let driver;
  let pid;
  let started;
  let releaseKey;
  let otherKey;
  let smallPackage;
  let goodPackage;

  const page = (body, args) => driver.run(body, args);
  // A page that is still busy starting may let one request time out: such a look counts as "not yet".
  const pageSays = (what, body, timeoutMs) =>
    waitFor(what, () => page(body).catch(() => null), timeoutMs, 250);
  const click = (css) => driver.click(css);
  const url = (path) => `https://127.0.0.1:${server.port}${path}`;
  const publish = (version, path, signature) =>
    writeFileSync(join(www, MANIFEST_PATH), manifest({ version, url: url(path), signature, notes: '**Faster** start.\n\n- one\n- two' }));
  const check = async () => driver.invoke('plugin:updater|check');
  const statusOf = async (id) => (await driver.invoke('store_load')).value.sessions.find((s) => s.id === id)?.status;
  const programState = () => PROGRAM_FILES.map((name) => `${name}:${inode(join(app, name))}`).concat(readdirSync(app).sort());
  // Every status and fill the dialog shows, as ui_log lines, so they outlive the restart.
  const recordProgress = () =>
    page(`
      const status = document.getElementById('updStatus');
      const fill = document.getElementById('updFill');
      const seen = () => window.__TB__.core.invoke('ui_log', { level: 'info', msg: 'seen ' + status.textContent + ' | ' + fill.style.width });
      new MutationObserver(seen).observe(status, { childList: true, characterData: true, subtree: true });
      new MutationObserver(seen).observe(fill, { attributes: true });
      done(true);`);
  const seenSince = (mark) =>
    home.log().slice(mark).split('\n').flatMap((line) => {
      const found = line.match(/ui {4}seen (.*) \| (\d*)%?$/);
      return found ? [[found[1], found[2]]] : [];
    });
  const dialogError = () => page(`done(document.getElementById('updErr').textContent)`);

  before(async () => {
    copyProgram(app);
    mkdirSync(join(www, dirname(MANIFEST_PATH)), { recursive: true });
    const certs = makeCa(join(home.root, 'ca'));
    server = await startServer(www, certs);
    releaseKey = makeKey(join(home.root, 'keys'), 'release');
    otherKey = makeKey(join(home.root, 'keys'), 'other');

    const release = join(home.root, 'release');
    copyProgram(release, 'release-0.15.3');
    goodPackage = makePackage(release, join(www, 'tallowbrook-0.15.3.tar.gz'));
    const small = join(home.root, 'small');
    mkdirSync(join(small, 'icons'), { recursive: true });
    for (const name of ['tallowbrook', 'libtallowbrook-desktop.so', 'libtallowbrook-shell.so', 'icons/x.svg']) writeFileSync(join(small, name), name);
    smallPackage = makePackage(small, join(www, 'small.tar.gz'));
    publish('0.15.3', '/tallowbrook-0.15.3.tar.gz', sign(releaseKey, goodPackage, 'tallowbrook 0.15.3', { legacy: true }));

    const bin = fakeClaudeBin(home);
    mkdirSync(folder);
    mkdirSync(home.data, { recursive: true, mode: 0o700 });
    writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [], activeId: null, settings: {}, ui: {} }));
    Object.assign(home.env, {
      PATH: `${bin}:/usr/bin:/bin`,
      TALLOWBROOK_UPDATE_ENDPOINT: url(MANIFEST_PATH),
      TALLOWBROOK_UPDATE_PUBLIC_KEY: releaseKey.setting,
      CURL_CA_BUNDLE: certs.ca,
      SSL_CERT_FILE: certs.ca,
      // The page's own 20 s is kept in its unit test; here the first check comes sooner.
      TB_TEST_UPDATE_FIRST_CHECK_MS: String(FIRST_CHECK_MS),
    });
    started = Date.now();
    driver = await startWindow(home, { binary: join(app, 'tallowbrook') });
    pid = driver.browserPid();
  });

  after(async () => {
    await driver?.stop();
    server?.close();
  });

  test('the first check comes its delay after the start and only shows the button', async () => {
    await pageSays('the page', `done(Boolean(document.documentElement.dataset.started))`, 60000);
    const hiddenAtFirst = await page(`done(document.getElementById('btnUpdate').hidden)`);
    // A page that came up after the check has no "before" to look at.
    if (!server.requests.some((path) => path.endsWith('latest.json'))) assert.equal(hiddenAtFirst, true);
    const shown = await pageSays('the update button', `const b = document.getElementById('btnUpdate'); done(!b.hidden && b.textContent)`, 60000);
    assert.equal(shown, 'Update to 0.15.3');
    assert.ok(Date.now() - started >= FIRST_CHECK_MS, `checked after ${Date.now() - started} ms`);
    assert.equal(await page(`done(document.getElementById('dlgUpdate').open)`), false);
    assert.match(home.log(), /INFO +ui {4}update available: 0\.15\.3/);
    assert.equal(await page(`done(document.getElementById('btnUpdate').title)`), 'A new version of Tallowbrook is ready to install');
  });

  test('plugin:updater|check answers the offer, and null for the running version', async () => {
    const offered = await check();
    assert.deepEqual(offered, {
      ok: true,
      value: { version: '0.15.3', currentVersion: '0.15.2', date: '2026-11-02T09:00:00Z', body: '**Faster** start.\n\n- one\n- two' },
    });
    publish('0.15.2', '/tallowbrook-0.15.3.tar.gz', sign(releaseKey, goodPackage, 'tallowbrook 0.15.2'));
    assert.deepEqual(await check(), { ok: true, value: null });
  });

  test('with one working session the dialog warns in the error colour', async () => {
    await click('#btnNew');
    await page(`document.getElementById('newCwd').value = arguments[0]; document.getElementById('newPrompt').value = 'bash sleep 300'; done(true);`, [folder]);
    await click('#newGo');
    const id = await waitFor('the console', () => page(`done(document.querySelector('.tb-console:not([hidden])')?.dataset.session)`));
    await waitFor('working', async () => (await statusOf(id)) === 'working', 20000);

    await click('#btnUpdate');
    const dialog = await page(`
      const text = (id) => document.getElementById(id).textContent;
      const warn = document.getElementById('updWarn');
      done({
        open: document.getElementById('dlgUpdate').open,
        title: text('updTitle'), info: text('updInfo'), notes: document.getElementById('updNotes').innerHTML,
        warn: text('updWarn'), progressHidden: document.getElementById('updProgress').hidden,
        warnColour: getComputedStyle(warn).color,
        errorColour: (() => { const probe = document.createElement('span'); probe.style.color = 'var(--st-needs)'; document.body.append(probe); const c = getComputedStyle(probe).color; probe.remove(); return c; })(),
      });`);
    assert.deepEqual(
      { ...dialog, warnColour: undefined, errorColour: undefined },
      {
        open: true,
        title: 'Tallowbrook 0.15.3 is available',
        info: 'You have 0.15.2.',
        notes: '<p><strong>Faster</strong> start.</p><ul><li>one</li><li>two</li></ul>',
        warn: 'Tallowbrook restarts to finish. 1 running session is ended and can be resumed afterwards - 1 of them is working right now, so you may want to wait.',
        progressHidden: true,
        warnColour: undefined,
        errorColour: undefined,
      },
    );
    assert.equal(dialog.warnColour, dialog.errorColour);
  });

  test('a bad package is refused in the dialog and the log, and nothing changes', async () => {
    const before = programState();
    const cases = [
      ['tampered', () => {
        const signature = sign(releaseKey, smallPackage, 'tallowbrook 0.15.3');
        const bytes = readFileSync(smallPackage);
        bytes[bytes.length >> 1] ^= 0x20;
        writeFileSync(join(www, 'tampered.tar.gz'), bytes);
        publish('0.15.3', '/tampered.tar.gz', signature);
      }, 'the update package does not match its signature'],
      ['another key', () => publish('0.15.3', '/nosize/small.tar.gz', sign(otherKey, smallPackage, 'tallowbrook 0.15.3')), 'the update is signed by another key'],
      ['signed for 0.15.1', () => publish('0.15.3', '/small.tar.gz', sign(releaseKey, smallPackage, 'tallowbrook 0.15.1')), 'the update signature is for "tallowbrook 0.15.1", not for "tallowbrook 0.15.3"'],
    ];
    await recordProgress();
    for (const [what, setUp, error] of cases) {
      setUp();
      assert.equal((await check()).ok, true, what);
      const mark = home.log().length;
      const asked = server.requests.length;
      await page(`const go = document.getElementById('updGo'); go.click(); go.click(); done(true);`);
      const shown = await waitFor(`the error of "${what}"`, async () => (await dialogError()) || null);
      assert.ok(shown.startsWith(`The update could not be installed: ${error}`), `${what}: ${shown}`);
      await waitFor(`the WARN line of "${what}"`, () => /WARN +ui {4}update failed: /.test(home.log().slice(mark)));
      assert.ok(home.log().slice(mark).includes(`update failed: ${shown.slice('The update could not be installed: '.length)}`), what);
      assert.equal(server.requests.slice(asked).filter((path) => path.endsWith('.tar.gz')).length, 1, `${what}: two clicks, one download`);
      assert.deepEqual(programState(), before, `${what}: the program's files are unchanged and no staging folder is left`);
      assert.equal(await page(`done(document.getElementById('updGo').disabled || document.getElementById('dlgUpdate').open === false)`), false);
      if (what === 'another key') {
        // That one came without a size: no percentage until the download finished.
        const seen = seenSince(mark);
        const finished = seen.findIndex(([status]) => status.startsWith('Installing'));
        assert.ok(finished > 0, JSON.stringify(seen));
        assert.deepEqual(new Set(seen.slice(0, finished).map(([status, fill]) => `${status} ${fill}`)), new Set(['Downloading... 0']));
        assert.equal(seen[finished][1], '100');
      }
    }
  });

  test('a good package replaces the program in place and the program runs again from there', async () => {
    publish('0.15.3', '/tallowbrook-0.15.3.tar.gz', sign(releaseKey, goodPackage, 'tallowbrook 0.15.3', { legacy: true }));
    assert.equal((await check()).ok, true);
    const oldExe = inode(join(app, 'tallowbrook'));
    const oldLibrary = inode(join(app, 'libtallowbrook-shell.so'));
    const mark = home.log().length;
    await page(`document.getElementById('updGo').click(); done(true);`);
    await waitFor('the restart line', () => /INFO +ui {4}update to 0\.15\.3 installed, restarting/.test(home.log().slice(mark)), 60000);
    await waitFor('the second start', () => home.log().slice(mark).includes(`start Tallowbrook 0.15.2 exe=${join(app, 'tallowbrook')}`), 30000);

    assert.equal(readlinkSync(`/proc/${pid}/exe`), join(app, 'tallowbrook'), 'the same process runs the new file');
    assert.notEqual(inode(join(app, 'tallowbrook')), oldExe);
    assert.notEqual(inode(join(app, 'libtallowbrook-shell.so')), oldLibrary);
    assert.ok(existsSync(join(app, 'icons', 'release-0.15.3')), 'the icons are the release\'s');
    assert.deepEqual(readdirSync(app).sort(), PROGRAM_FILES, 'no staging folder is left');

    const seen = seenSince(mark).map(([status]) => status);
    assert.ok(seen.some((status) => /^Downloading\.\.\. \d+%$/.test(status)), JSON.stringify(seen));
    assert.equal(seen.at(-1), 'Installing - Tallowbrook will restart...');
  });
});
