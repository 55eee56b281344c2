// The Phone pane in the real window, with phone access on and an address typed by hand: a code shows
// by itself and follows a new address, a port out of range sends nothing, a phone pairing through the
// real gateway hides the code, the Full level asks first, the session feed sends only what changed, a
// code hidden before its answer came stays hidden, and wrong codes that lock pairing are told where the
// code is shown.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freePort, tempHome, waitFor, startWindow } from './support.mjs';

describe('the Phone pane', () => {
  const home = tempHome();
  let driver;
  let port;
  let address;

  const js = (body, args = []) => driver.run(body, args);
  const text = (selector) => js(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [selector]);
  const hidden = (selector) => js(`done(document.querySelector(arguments[0])?.hidden ?? null)`, [selector]);
  const click = (selector) => js(`document.querySelector(arguments[0]).click(); done(true);`, [selector]);
  const type = (id, value) =>
    js(
      `const field = document.getElementById(arguments[0]);
       field.value = arguments[1];
       field.dispatchEvent(new Event('input', { bubbles: true }));
       field.dispatchEvent(new Event('change', { bubbles: true }));
       done(true);`,
      [id, value],
    );
  // Every command the page sends is noted, and the Phone pane's commands still waiting for their answer
  // are counted: an answer can bring a code that replaces the one on screen. With `__holdPairStart`
  // set, the next code's answer waits for `__releasePairStart()`, as on a machine too busy to pass it on.
  const trackCalls = () =>
    js(`const handler = window.webkit.messageHandlers.tb;
      const post = handler.postMessage.bind(handler);
      window.__calls = [];
      window.__phoneCallsOut = 0;
      handler.postMessage = (text) => {
        const name = JSON.parse(text).cmd;
        window.__calls.push(name);
        let answer = post(text);
        if (name === 'phone_pair_start' && window.__holdPairStart) {
          window.__holdPairStart = false;
          const released = new Promise((resolve) => (window.__releasePairStart = resolve));
          answer = Promise.all([answer, released]).then(([value]) => value);
        }
        if (name.startsWith('phone_')) {
          window.__phoneCallsOut += 1;
          answer.finally(() => (window.__phoneCallsOut -= 1)).catch(() => {});
        }
        return answer;
      };
      done(true);`);
  // The names of the commands the page sends from now on.
  const recordCalls = () => js(`window.__calls = []; done(true);`);
  const calls = () => js(`done(window.__calls)`);
  const confirmShown = () => js(`done(document.getElementById('dlgConfirm').open ? document.querySelector('#dlgConfirm .dlg-title').textContent : null)`);
  const storedPhones = () => JSON.parse(readFileSync(join(home.data, 'phones.json'), 'utf8')).phones;

  before(async () => {
    port = await freePort();
    address = `http://127.0.0.1:${port}`;
    mkdirSync(home.data, { recursive: true, mode: 0o700 });
    writeFileSync(
      join(home.data, 'phones.json'),
      JSON.stringify({ enabled: true, port, address, address_manual: true, awake: false, phones: [] }),
      { mode: 0o600 },
    );
    driver = await startWindow(home, { ready: '#rail [data-pane="phone"]' });
    await trackCalls();
  });

  after(() => driver?.stop());

  test('opening the pane shows a code by itself, once, with its QR code and count-down', async () => {
    await click('#rail [data-pane="phone"]');
    const code = await waitFor('the code', async () => {
      const shown = await text('#phCode');
      return /^[A-HJKMNP-Z2-9]{5} [A-HJKMNP-Z2-9]{5}$/.test(shown ?? '') && shown;
    });
    assert.equal(await hidden('#phPairBox'), false);
    assert.match(await js(`done(document.getElementById('phQr').src)`), /^data:image\/svg\+xml;base64,/);
    assert.equal(await text('#phUrl'), `${address}/`);
    assert.match(await text('#phLeft'), /^This code works once, for (2:00|1:5\d) more\.$/);
    assert.equal(await text('#phPair'), 'Show a new code');
    // The page's policy lets the probe ask exactly this address.
    const policy = await js(`fetch('index.html').then((r) => done(r.headers.get('content-security-policy')))`);
    assert.ok(policy.endsWith(`; connect-src 'self' ${address}`), policy);
    // The gateway answers the probe: its note never stays.
    await waitFor('the probe to end quietly', async () => (await hidden('#phProbe')) === true);
    await driver.screenshot('phone-pane-code');
    assert.equal((await text('#phCode')), code, 'one code, not a second one');
  });

  test('a new address shows the code for it, never the old link', async () => {
    const other = `http://localhost:${port}`;
    await js(`document.getElementById('phAdvanced').open = true; done(true);`);
    await type('phAddress', other);
    await waitFor('the link of the new address', async () => (await text('#phUrl')) === `${other}/`);
    assert.equal(await hidden('#phPairBox'), false);
    await type('phAddress', address);
    await waitFor('the link of the address again', async () => (await text('#phUrl')) === `${address}/`);
    await js(`document.getElementById('phAddress').blur(); done(true);`);
  });

  test('a port out of range is refused before any call', async () => {
    await recordCalls();
    await js(`document.getElementById('phAdvanced').open = true; done(true);`);
    await type('phPort', '1023');
    assert.equal(await text('#phErr'), 'The port is a number from 1024 to 65535.');
    assert.deepEqual((await calls()).filter((name) => name === 'phone_set'), []);
    await type('phPort', String(port));
  });

  test('a phone that pairs with the code hides it; Full asks first, and declining keeps the level', async () => {
    // The port change hid the code. Its Tailscale check may still bring one by itself (after a refresh
    // of the pane): the code is read once no answer is due that could replace it.
    const before = await text('#phCode');
    await click('#phPair');
    const shown = await waitFor('a new code, with no phone command still out', () =>
      js(`const code = document.getElementById('phCode').textContent;
        const settled = !document.getElementById('phPairBox').hidden && window.__phoneCallsOut === 0;
        done(settled && code !== arguments[0] ? code : null);`, [before]),
    );
    const code = shown.replace(' ', '');
    const answer = await fetch(`${address}/api/pair`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', origin: address },
      body: JSON.stringify({ code, name: 'Pixel 8' }),
    });
    assert.equal(answer.status, 200, await answer.text());
    await waitFor('the code to go', async () => (await hidden('#phPairBox')) === true);
    await waitFor('the phone in the list', async () => (await text('#phList .ph-name')) === 'Pixel 8');
    assert.equal(await text('#phPair'), 'Show a code');

    await js(`const select = document.querySelector('#phList [data-level]');
      select.value = 'full'; select.dispatchEvent(new Event('change', { bubbles: true })); done(true);`);
    assert.equal(await waitFor('the question', confirmShown), 'Give "Pixel 8" the Full level?');
    await click('#dlgConfirm [data-close]');
    await waitFor('the old level again', async () => (await js(`done(document.querySelector('#phList [data-level]').value)`)) === 'reply');
    assert.equal(storedPhones()[0].level, 'reply');
  });

  test('the feed sends nothing for unchanged lists and both lists again after switching on', async () => {
    await recordCalls();
    // Another pane and back: two renders of the page, each followed by the feed.
    await click('#rail [data-pane="active"]');
    await click('#rail [data-pane="phone"]');
    await new Promise((resolve) => setTimeout(resolve, 800));
    const quiet = await calls();
    assert.ok(!quiet.includes('phone_sessions') && !quiet.includes('phone_past'), quiet.join(' '));

    await click('#phOn');
    await waitFor('access off', async () => (await js(`done(document.getElementById('phBody').classList.contains('off'))`)) === true);
    await recordCalls();
    await click('#phOn');
    assert.equal(await waitFor('the question', confirmShown), 'Switch Phone access on?');
    await click('#dlgConfirm .dlg-ok');
    await waitFor('both lists', async () => {
      const sent = await calls();
      return sent.includes('phone_sessions') && sent.includes('phone_past');
    });
  });

  test('a code hidden before its answer came stays hidden', async () => {
    await click('#phPair');
    await waitFor('a code', async () => (await hidden('#phPairBox')) === false);
    await js(`window.__holdPairStart = true; done(true);`);
    await click('#phPair');
    // "Hide the code" drops the new code on the back end too: showing it would show a code that fails.
    await click('#phPairCancel');
    await js(`window.__releasePairStart(); done(true);`);
    await waitFor('the held answer', async () => (await js(`done(window.__phoneCallsOut === 0)`)) === true);
    assert.equal(await hidden('#phPairBox'), true);
    assert.equal(await text('#phPair'), 'Show a code');
  });

  test('wrong codes that lock pairing say so where the code is shown', async () => {
    await click('#phPair');
    await waitFor('a code', async () => (await hidden('#phPairBox')) === false);
    // "O" is not a letter of the codes: never the right one.
    for (let i = 0; i < 5; i++) {
      const answer = await fetch(`${address}/api/pair`, {
        method: 'POST',
        headers: { 'content-type': 'application/json', origin: address },
        body: JSON.stringify({ code: 'WRONGWRONG', name: 'Guess' }),
      });
      assert.equal(answer.status, 403);
    }
    await waitFor('the lockout', async () => (await text('#phLocked')) === 'Too many wrong tries: pairing is locked for 10 minutes');
    assert.equal(await hidden('#phLocked'), false);
    assert.equal(await hidden('#phPairBox'), true, 'no code that cannot work');
    assert.equal(await js(`done(document.getElementById('phPair').disabled)`), true);
    await driver.screenshot('phone-pane-locked');
  });
});
