import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HOST_EVENT, invoke, listen, openUrl, updater, urlMayBeOpened } from '../../../web/shared/bridge.js';

// A page window whose host answers every call from `answer(message)` the way the shell does.
function fakeWindow(answer) {
  const win = new EventTarget();
  win.sent = [];
  win.webkit = {
    messageHandlers: {
      tb: {
        postMessage: async (text) => {
          const message = JSON.parse(text);
          win.sent.push(message);
          return JSON.stringify(answer(message));
        },
      },
    },
  };
  return win;
}

test('invoke sends the command with its arguments and resolves with the result, keeping key order', async () => {
  const win = fakeWindow(() => ({ ok: true, result: { z: 1, a: 2 } }));
  const result = await invoke('app_info', { tabId: 'x' }, win);
  assert.deepEqual(win.sent, [{ cmd: 'app_info', args: { tabId: 'x' } }]);
  assert.deepEqual(Object.keys(result), ['z', 'a']);
});

test('invoke rejects with the plain error text', async () => {
  const win = fakeWindow((m) => ({ ok: false, error: `Command ${m.cmd} not found` }));
  await assert.rejects(invoke('nope', {}, win), (error) => error === 'Command nope not found');
  await assert.rejects(updater.check(win), () => win.sent.at(-1).cmd === 'plugin:updater|check');
});

test('listen hears only its event until unlistened', () => {
  const win = new EventTarget();
  const heard = [];
  const unlisten = listen('toast-clicked', (e) => heard.push(e), win);
  const fire = (event, payload) =>
    win.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event, payload } }));
  fire('toast-clicked', { id: 'abc' });
  fire('pty-output', { id: 'abc' });
  unlisten();
  fire('toast-clicked', { id: 'later' });
  assert.deepEqual(heard, [{ event: 'toast-clicked', payload: { id: 'abc' } }]);
});

test('console output comes as an object and is handed on as it is', () => {
  const win = new EventTarget();
  const heard = [];
  listen('pty-output', (e) => heard.push(e.payload), win);
  const payload = { id: 'abc', data: 'AP8=' };
  win.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event: 'pty-output', payload } }));
  assert.deepEqual(heard, [payload]);
});

test('only web, mail and phone addresses are handed to the opener', async () => {
  const cases = [
    ['https://example.com', true],
    ['mailto:a@b.c', true],
    ['tel:123', true],
    ['ftp://example.com', false],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
  ];
  for (const [url, allowed] of cases) assert.equal(urlMayBeOpened(url), allowed, url);
  const win = fakeWindow(() => ({ ok: true, result: null }));
  await assert.rejects(openUrl('file:///etc/passwd', win));
  await openUrl('https://example.com', win);
  assert.deepEqual(win.sent, [{ cmd: 'plugin:opener|open_url', args: { url: 'https://example.com' } }]);
});

test('downloadAndInstall relays the progress events until the call answers', async () => {
  const fire = (win, payload) =>
    win.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event: 'updater-progress', payload } }));
  const win = fakeWindow(() => {
    fire(win, { event: 'Started', contentLength: null });
    fire(win, { event: 'Finished' });
    return { ok: true, result: null };
  });
  const heard = [];
  assert.equal(await updater.downloadAndInstall((event) => heard.push(event), win), null);
  fire(win, { event: 'Progress', chunkLength: 1 });
  assert.deepEqual(win.sent, [{ cmd: 'plugin:updater|download_and_install', args: {} }]);
  assert.deepEqual(heard, [{ event: 'Started', contentLength: null }, { event: 'Finished' }]);
});
