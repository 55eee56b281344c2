// The Phone pane in the real window, with phone access on and an address typed by hand: a code shows
// by itself and follows a new address, a port out of range sends nothing, a phone pairing through the
// real gateway hides the code, the Full level asks first, the session feed sends only what changed,
// and wrong codes that lock pairing are told where the code is shown.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { WebDriver, freePort, tempHome, waitFor } from './support.mjs';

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
  // The names of the commands the page sends from now on.
  const recordCalls = () =>
    js(`const handler = window.webkit.messageHandlers.tb;
      if (!window.__post) window.__post = handler.postMessage.bind(handler);
      window.__calls = [];
      handler.postMessage = (text) => {
        window.__calls.push(JSON.parse(text).cmd);
        return window.__post(text);
      };
      done(true);`);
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
    driver = await WebDriver.start(home.env, ['--automation']);
    await js(`const wait = () => (document.querySelector('#rail [data-pane="phone"]') ? done(true) : setTimeout(wait, 20)); wait();`);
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
    const code = (await text('#phCode')).replace(' ', '');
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
