// The real window: page calls and events, the page policy, the hand-over of a second start,
// notifications and their clicks, both ways to quit, and a change made just before quitting.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CSP, buildDir, exe, processGone, tempHome, waitFor, desktopBus, startWindow } from './support.mjs';

const sourceDir = fileURLToPath(new URL('../..', import.meta.url));
const bus = desktopBus();

describe('the window driven through WebDriver', { timeout: 90000 }, () => {
  const home = tempHome();
  let driver;
  let pid;

  before(async () => {
    driver = await startWindow(home, { args: ['--automation', '--minimized'] });
    pid = driver.browserPid();
    await bus.next('the tray entry', (line) => line.item);
    await driver.run(`
      const ready = () => document.readyState === 'complete' && window.__TB__;
      const wait = () => (ready() ? done(true) : setTimeout(wait, 20));
      wait();`);
  });

  after(() => driver?.stop());

  test('the page loads its module from the embedded pages', async () => {
    assert.equal(await driver.run(`done(document.querySelector('#app .brand-name').textContent)`), 'Tallowbrook');
  });

  test('commands answer, unknown ones are refused by name', async () => {
    const info = await driver.invoke('app_info');
    assert.equal(info.ok, true);
    assert.equal(info.value.version, '0.15.2');
    assert.equal(info.value.os, 'linux');
    assert.deepEqual(await driver.invoke('nope'), { ok: false, error: 'Command nope not found' });
    assert.deepEqual(await driver.invoke('ui_log', { level: 'info', msg: 'from the page' }), { ok: true, value: null });
    await waitFor('the page log line', () => home.log().includes('INFO  ui    from the page'));
    assert.deepEqual(await driver.invoke('tray_status', {}), {
      ok: false,
      error: 'invalid args `tooltip` for command `tray_status`: command tray_status missing required key tooltip',
    });
    // Once the page has drawn, it tells the tray again only when its own text changes.
    await waitFor('the first render', () => driver.run(`done(Boolean(document.documentElement.dataset.started))`));
    assert.deepEqual(await driver.invoke('tray_status', { tooltip: '2 need you' }), { ok: true, value: null });
    bus.send('title');
    assert.deepEqual(await bus.next('the tray title', (line) => 'title' in line), { title: '2 need you' });
    assert.deepEqual(await driver.invoke('attention', { critical: true }), { ok: true, value: null });
  });

  test('the pages come with the content security policy and leave no way to inline code', async () => {
    const answer = await driver.run(`
      fetch('index.html').then((r) => {
        let evalBlocked = false;
        try { eval('1'); } catch { evalBlocked = true; }
        done({ csp: r.headers.get('content-security-policy'), type: r.headers.get('content-type'),
               evalBlocked, origin: location.origin + location.pathname });
      });`);
    assert.equal(answer.csp, CSP);
    assert.equal(answer.type, 'text/html; charset=utf-8');
    assert.equal(answer.evalBlocked, true);
    assert.equal(answer.origin, 'tallowbrook://app/index.html');
  });

  test('the window never navigates away from the embedded pages', async () => {
    const href = await driver.run(`
      location.href = 'https://example.invalid/elsewhere';
      setTimeout(() => done(location.href), 300);`);
    assert.equal(href, 'tallowbrook://app/index.html');
  });

  test('desktop operations outside the allowed list are refused', async () => {
    const cases = [
      ['plugin:process|exit', {}, 'process|exit not allowed'],
      ['plugin:window|close', {}, 'window|close not allowed'],
      ['plugin:window|set_size', { size: { width: 1, height: 1 } }, 'window|set_size not allowed'],
      ['plugin:fs|read_file', { path: '/etc/passwd' }, 'fs|read_file not allowed'],
      ['plugin:opener|open_url', { url: 'ftp://example.com/x' }, 'opening ftp://example.com/x is not allowed'],
      ['plugin:opener|open_url', { url: 'javascript:alert(1)' }, 'opening javascript:alert(1) is not allowed'],
      // A build without an update key refuses every check.
      ['plugin:updater|check', {}, 'no update key is configured'],
    ];
    for (const [cmd, args, error] of cases) assert.deepEqual(await driver.invoke(cmd, args), { ok: false, error });
    assert.deepEqual(await driver.invoke('plugin:autostart|is_enabled'), { ok: true, value: true });
    assert.deepEqual(await driver.invoke('plugin:autostart|disable'), { ok: true, value: null });
    assert.deepEqual(await driver.invoke('plugin:autostart|is_enabled'), { ok: true, value: false });
  });

  test('the window answers the queries the page permissions allow', async () => {
    const ok = async (cmd, args = {}) => {
      const answer = await driver.invoke(cmd, args);
      assert.equal(answer.ok, true, `${cmd}: ${answer.error}`);
      return answer.value;
    };
    assert.deepEqual(await ok('plugin:window|get_all_windows'), ['main']);
    assert.equal(await ok('plugin:window|title'), 'Tallowbrook');
    await ok('plugin:window|set_title', { title: 'Tallowbrook - asked' });
    assert.equal(await ok('plugin:window|title', { label: 'main' }), 'Tallowbrook - asked');
    await ok('plugin:window|set_title', { title: 'Tallowbrook' });
    assert.ok(['dark', 'light'].includes(await ok('plugin:window|theme')));
    assert.equal(await ok('plugin:window|scale_factor'), 1);
    assert.deepEqual(await ok('plugin:window|inner_size'), { width: 1320, height: 840 });
    assert.deepEqual(await ok('plugin:webview|webview_size'), { width: 1320, height: 840 });
    assert.equal(await ok('plugin:window|is_visible'), false, 'started minimized');
    assert.equal(await ok('plugin:window|is_resizable'), true);
    assert.equal(await ok('plugin:window|is_closable'), true);
    assert.equal(await ok('plugin:window|is_fullscreen'), false);
    const monitors = await ok('plugin:window|available_monitors');
    assert.ok(monitors.length >= 1, JSON.stringify(monitors));
    assert.deepEqual(Object.keys(monitors[0]).sort(), ['name', 'position', 'scaleFactor', 'size']);
    assert.deepEqual(await ok('plugin:window|monitor_from_point', { x: 1, y: 1 }), monitors[0]);
    assert.equal(await ok('plugin:window|monitor_from_point', { x: -100000, y: 0 }), null);
    assert.deepEqual(Object.keys(await ok('plugin:window|cursor_position')), ['x', 'y']);
    assert.equal(await ok('plugin:window|activity_name'), null);
    assert.match(await ok('plugin:app|shell_version'), /^GTK 3\.\d+\.\d+, WebKitGTK 2\.\d+\.\d+$/);
    assert.deepEqual(await driver.invoke('plugin:window|title', { label: 'other' }), {
      ok: false,
      error: 'there is no window "other"',
    });
    assert.deepEqual(await driver.invoke('plugin:window|set_theme', { theme: 'blue' }), {
      ok: false,
      error: 'invalid args `theme` for command `plugin:window|set_theme`: expected "dark", "light" or null',
    });
  });

  test('a second start hands over to the running window and ends at once', async () => {
    assert.equal(await driver.run(`done(document.visibilityState)`), 'hidden');
    assert.deepEqual(await driver.invoke('window_focused'), { ok: true, value: false });
    const started = Date.now();
    const second = spawn(exe, ['--minimized'], { env: home.env, stdio: 'ignore' });
    const code = await new Promise((resolve) => second.on('exit', resolve));
    assert.equal(code, 0);
    assert.ok(Date.now() - started < 3000, `the second start took ${Date.now() - started} ms`);
    await waitFor('the window to show', async () => (await driver.run(`done(document.visibilityState)`)) === 'visible');
    await waitFor('the window to take the focus', async () => (await driver.invoke('window_focused')).value === true);
    assert.equal(home.log().match(/start Tallowbrook/g).length, 1);
  });

  test('closing the window hides it; the tray menu shows it again', async () => {
    const visibility = () => driver.run(`done(document.visibilityState)`);
    const title = 'Tallowbrook - 2 working';
    assert.deepEqual(await driver.invoke('plugin:window|set_title', { title }), { ok: true, value: null });
    const closer = spawn(join(buildDir, 'tests', 'close-window'), [title], { env: home.env, stdio: 'ignore' });
    assert.equal(await new Promise((resolve) => closer.on('exit', resolve)), 0, 'no window with the new title');
    await waitFor('the window to hide', async () => (await visibility()) === 'hidden');
    assert.equal(processGone(pid), false);
    bus.send('menu Show Tallowbrook');
    assert.equal((await bus.next('the menu click', (line) => line.menu)).menu, 'clicked');
    await waitFor('the window to show', async () => (await visibility()) === 'visible');
    await driver.invoke('plugin:window|set_title', { title: 'Tallowbrook' });
  });

  test('the open dialog answers null when it is closed without a choice', async () => {
    const answer = driver.invoke('plugin:dialog|open', { options: { title: 'Pick a test file', multiple: true } });
    await waitFor('the dialog', async () => {
      const closer = spawn(join(buildDir, 'tests', 'close-window'), ['Pick a test file'], { env: home.env });
      return (await new Promise((resolve) => closer.on('exit', resolve))) === 0;
    }, 15000, 200);
    assert.deepEqual(await answer, { ok: true, value: null });
  });

  test('the window opens at 1320 x 840 and does not shrink below 760 x 480', async () => {
    assert.deepEqual(await driver.run(`done([innerWidth, innerHeight])`), [1320, 840]);
    const rect = await driver.request('POST', `/session/${driver.session}/window/rect`, { width: 300, height: 200 });
    assert.ok(rect.width >= 760 && rect.height >= 480, JSON.stringify(rect));
    await driver.request('POST', `/session/${driver.session}/window/rect`, { width: 1320, height: 840 });
  });

  test('a toast reaches the notification service as typed and its click comes back as an event', async () => {
    await driver.run(`
      window.__clicks = [];
      window.__TB__.core.listen('toast-clicked', (e) => window.__clicks.push(e.payload));
      done();`);
    const session = '0123456789abcdef0123456789abcdef0123';
    const answer = await driver.invoke('toast', { title: 'Build <done> & "ok"', body: "it's waiting", session });
    assert.deepEqual(answer, { ok: true, value: null });
    const shown = await bus.next('the notification', (line) => line.notify);
    // The summary is plain text to every notification server.
    assert.equal(shown.notify.summary, 'Build <done> & "ok"');
    assert.equal(shown.notify.body, "it's waiting");
    assert.ok(shown.notify.actions.includes('default'));
    bus.send(`action ${shown.notify.id} default`);
    const clicks = await waitFor('the click event', async () => {
      const seen = await driver.run(`done(window.__clicks)`);
      return seen.length ? seen : null;
    });
    assert.deepEqual(clicks, [{ id: session }]);
    assert.match(home.log(), /INFO  toast clicked -> 01234567\n/);

    assert.deepEqual(await driver.invoke('toast', { title: 'No session', body: '' }), { ok: true, value: null });
    const second = await bus.next('the second notification', (line) => line.notify);
    bus.send(`action ${second.notify.id} default`);
    await waitFor('the second click', async () => (await driver.run(`done(window.__clicks.length)`)) === 2);
    assert.deepEqual((await driver.run(`done(window.__clicks)`))[1], { id: null });
    assert.match(home.log(), /INFO  toast clicked -> -\n/);
  });

  test('the body is escaped only for a server that reads markup in it', async () => {
    const body = `a <b> & "c" it's`;
    const shownBody = async () => {
      assert.deepEqual(await driver.invoke('toast', { title: 'T <1>', body }), { ok: true, value: null });
      const shown = await bus.next('the notification', (line) => line.notify);
      assert.equal(shown.notify.summary, 'T <1>');
      return shown.notify.body;
    };
    assert.equal(await shownBody(), body);
    bus.send('caps actions body body-markup');
    await bus.next('the new capabilities', (line) => line.caps === 3);
    try {
      assert.equal(await shownBody(), `a &lt;b&gt; &amp; &quot;c&quot; it's`);
    } finally {
      bus.send('caps actions body');
      await bus.next('the capabilities again', (line) => line.caps === 2);
    }
  });

  test('ill-typed arguments to any command or desktop operation are error answers, never a crash', async () => {
    assert.deepEqual(await driver.invoke('plugin:notification|notify', { title: 5 }), {
      ok: false,
      error:
        'invalid args `title` for command `plugin:notification|notify`: invalid type: integer `5`, expected a string',
    });
    assert.equal((await driver.invoke('app_info')).ok, true);

    // Every name the table and the window know, with a number, a list or a map where each key belongs.
    const source = (file) => readFileSync(join(sourceDir, file), 'utf8');
    const commands = readdirSync(join(sourceDir, 'src/app'))
      .filter((file) => file.startsWith('commands_'))
      .flatMap((file) => [...source(`src/app/${file}`).matchAll(/\{"(\w+)", CommandKind::/g)].map((m) => m[1]));
    const operations = readdirSync(join(sourceDir, 'src/app'))
      .filter((file) => file.startsWith('commands_desktop'))
      .flatMap((file) => [...source(`src/app/${file}`).matchAll(/\{"(plugin:[\w|]+)", \w+, /g)].map((m) => m[1]));
    assert.ok(commands.includes('session_spawn') && operations.includes('plugin:dialog|open'));
    const keys = ['id', 'cwd', 'args', 'cols', 'rows', 'data', 'repo', 'file', 'staged', 'ignoreWs', 'name', 'value',
      'path', 'level', 'msg', 'enable', 'enabled', 'keepDays', 'critical', 'tooltip', 'title', 'body', 'session',
      'url', 'theme', 'options'];
    const everyKey = (value) => Object.fromEntries(keys.map((key) => [key, value]));
    const shapes = [everyKey(5), everyKey([]), everyKey({ nested: true })];
    // What ends the application, and what would change the window for the tests after this one.
    const left = new Set(['quit_app', 'plugin:process|restart', 'plugin:webview|internal_toggle_devtools',
      'plugin:window|internal_toggle_maximize']);
    const dialogs = new Set(['plugin:dialog|open', 'plugin:dialog|save']);
    for (const name of [...new Set([...commands, ...operations])].filter((n) => !left.has(n))) {
      // A map of options is a well-typed file dialog: it would wait for a choice.
      const tried = dialogs.has(name) ? shapes.slice(0, 2) : shapes;
      for (const args of [...tried, ...(name.startsWith('plugin:') ? [[]] : [])]) {
        const answer = await driver.invoke(name, args);
        if (!answer.ok) assert.doesNotMatch(answer.error, /^internal error/, name);
      }
      assert.equal((await driver.invoke('app_info')).ok, true, `the window stopped answering after ${name}`);
    }
    assert.equal(processGone(pid), false);
  });

  test('a page call nested 100,000 deep is refused by the depth limit', async () => {
    const answer = await driver.run(`
      const text = '{"cmd":"app_info","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
      window.webkit.messageHandlers.tb.postMessage(text).then((reply) => done(JSON.parse(reply)));`);
    assert.deepEqual(answer, { ok: false, error: 'a page call must name a command' });
    assert.equal((await driver.invoke('app_info')).ok, true);
  });

  test('quit_app logs its line and ends the application', async () => {
    driver.invoke('quit_app').catch(() => {});
    await waitFor('the application to end', () => processGone(pid), 10000);
    assert.match(home.log(), /INFO  quit \(ui\)\n/);
  });
});

describe('the application started at log-on', { timeout: 90000 }, () => {
  test('lives in the tray and quits from its menu with exit code 0', async (t) => {
    const home = tempHome();
    bus.drain();
    const app = spawn(exe, ['--minimized'], { env: home.env, stdio: 'ignore' });
    const exited = new Promise((resolve) => app.on('exit', (code) => resolve(code)));
    t.after(() => app.exitCode === null && app.kill('SIGKILL'));
    await bus.next('the tray entry', (line) => line.item);
    assert.match(home.log(), /start Tallowbrook 0\.15\.2 .* minimized=true/);
    bus.send('menu Quit (ends all sessions)');
    const menu = await bus.next('the menu click', (line) => line.menu);
    assert.equal(menu.menu, 'clicked');
    assert.equal(await exited, 0);
    assert.match(home.log(), /INFO  quit \(tray\)\n/);
  });
});

describe('a change made just before quitting', { timeout: 90000 }, () => {
  test('is on disk after a quit from the tray menu', async () => {
    const home = tempHome();
    bus.drain();
    const driver = await startWindow(home, { args: ['--automation', '--minimized'] });
    const pid = driver.browserPid();
    await bus.next('the tray entry', (line) => line.item);
    await waitFor('the rail', () => driver.run(`done(Boolean(document.querySelector('#rail [data-pane="git"]')))`));
    await driver.run(`document.querySelector('#rail [data-pane="git"]').click(); done(true);`);
    bus.send('menu Quit (ends all sessions)');
    await waitFor('the application to end', () => processGone(pid), 10000);
    await driver.stop();
    assert.equal(JSON.parse(readFileSync(join(home.data, 'state.json'), 'utf8')).ui.panel, 'git');
  });
});

describe('without a notification service', { timeout: 60000 }, () => {
  test('a toast fails with the service error and the log says so', async (t) => {
    bus.child.kill();
    await bus.exited;
    const home = tempHome();
    const driver = await startWindow(home, { args: ['--automation', '--minimized'] });
    t.after(() => driver.stop()); // stop() also ends the application
    await driver.bridgeReady();
    const answer = await driver.invoke('toast', { title: 'Done', body: 'finished' });
    assert.equal(answer.ok, false);
    assert.match(answer.error, /org\.freedesktop\.Notifications/);
    assert.match(home.log(), /WARN  toast  not shown: .*org\.freedesktop\.Notifications/);
    // Nor is there a tray host now: the application says so and runs on.
    await waitFor('the tray warning', () => /WARN  shell no tray host answers/.test(home.log()));
  });
});

describe('restart from the pages', { timeout: 60000 }, () => {
  test('starts the program again in the same process, through set-up once more', async (t) => {
    const home = tempHome();
    const driver = await startWindow(home, { args: ['--automation', '--minimized'] });
    const pid = driver.browserPid();
    t.after(() => driver.stop()); // stop() also ends the application
    await driver.bridgeReady();
    driver.invoke('plugin:process|restart').catch(() => {});
    await waitFor('the second start line', () => home.log().match(/start Tallowbrook/g)?.length === 2, 20000);
    assert.equal(processGone(pid), false);
  });
});
