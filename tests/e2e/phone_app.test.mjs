// The phone web app in Debian's chromium against the real gateway on 127.0.0.1: its files and their
// headers, pairing from the QR code's address, the sessions list, and the connection's banners and
// retries when the application stops, switches phone access off or removes the phone.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Computer, launchPhone, missing, pairPhone, phonePage, row, screenshot, setLevel } from './phone_app_support.mjs';
import { sleep, tempHome, waitFor } from './support.mjs';

const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
const WRONG_CODE = 'That code is not right. Show a new one on the computer: the Phone panel, Show a code.';

const text = (page, selector) => page.locator(selector).first().textContent();

describe('the phone web app', { skip: missing }, () => {
  let computer;
  let browser;

  before(async () => {
    computer = await Computer.start();
    browser = await launchPhone();
  });

  after(async () => {
    await browser?.close();
    await computer?.stop();
  });

  test('the files: the page with its policy, hashed assets kept for a year, nothing of the desktop', async () => {
    const page = await fetch(`${computer.base}/`);
    assert.equal(page.status, 200);
    assert.equal(page.headers.get('content-security-policy'), POLICY);
    assert.equal(POLICY.length, 155);
    assert.equal(page.headers.get('x-content-type-options'), 'nosniff');
    assert.equal(page.headers.get('referrer-policy'), 'no-referrer');
    assert.equal(page.headers.get('cache-control'), 'no-cache');
    const html = await page.text();
    assert.doesNotMatch(html, /<script>|\son[a-z]+=/, 'no inline script or handler');
    const assets = [...html.matchAll(/\/assets\/[a-z]+-[A-Z0-9]{8}\.(js|css)/g)].map((m) => m[0]);
    assert.deepEqual(assets.map((a) => a.replace(/-[A-Z0-9]{8}/, '-{hash}')).sort(), ['/assets/model-{hash}.js', '/assets/phone-{hash}.css', '/assets/phone-{hash}.js']);
    for (const asset of assets) {
      const answer = await fetch(computer.base + asset);
      assert.equal(answer.status, 200, asset);
      assert.equal(answer.headers.get('cache-control'), 'public, max-age=31536000, immutable');
      assert.equal(answer.headers.get('content-security-policy'), null);
    }
    const app = await (await fetch(computer.base + assets.find((a) => a.includes('/phone-') && a.endsWith('.js')))).text();
    assert.match(app, /from"\.\/model-[A-Z0-9]{8}\.js"/, 'the shared module is imported, not copied');
    assert.match(app, /import\("\.\/terminal-[A-Z0-9]{8}\.js"\)/, 'the terminal comes as a chunk of its own');
    const manifest = await (await fetch(`${computer.base}/phone/manifest.webmanifest`)).json();
    assert.equal(manifest.display, 'standalone');
    assert.deepEqual(manifest.icons.map((i) => i.sizes), ['256x256', '512x512']);
    for (const [path, type] of [['/phone/icon-256.png', 'image/png'], ['/phone/icon-512.png', 'image/png'], ['/phone-sw.js', 'text/javascript']]) {
      const answer = await fetch(computer.base + path);
      assert.equal(answer.status, 200, path);
      assert.ok(answer.headers.get('content-type').startsWith(type), path);
      assert.equal(answer.headers.get('cache-control'), 'no-cache', path);
    }
    for (const path of ['/index.html', '/main.js', '/desktop.css'])
      assert.equal((await fetch(computer.base + path)).status, 404, path);
  });

  test('an address with a code pairs without a tap; the same code again waits; a wrong code is refused', async () => {
    const { context, page } = await phonePage(browser);
    const { code } = await computer.call('phone_pair_start');
    await page.goto(`${computer.base}/#pair=${code}`);
    await page.getByText('No sessions yet. Start one on the computer.').waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/');
    assert.equal(computer.phones().at(-1).name, 'Pixel 8');
    assert.equal(await text(page, '.top h1'), 'testbox');
    await page.getByText('connected', { exact: false }).first().waitFor();
    await screenshot(page, 'phone-sessions-empty');
    assert.deepEqual(page.violations, []);
    await context.close();

    const other = await phonePage(browser);
    let pairs = 0;
    other.page.on('request', (request) => request.url().endsWith('/api/pair') && pairs++);
    await other.page.goto(`${computer.base}/#pair=ABCDEFGHJK`);
    await other.page.getByText(WRONG_CODE).waitFor();
    assert.equal(pairs, 1);
    // The computer's button is named as it reads there.
    assert.equal(await text(other.page, '.pair .foot'), 'On the computer: the Phone panel, Show a code. The code works once, for two minutes.');
    await other.page.evaluate(() => (location.hash = '#/'));
    await other.page.locator('#pairCode').waitFor();
    await other.page.evaluate(() => (location.hash = '#pair=ABCDEFGHJK'));
    await other.page.waitForFunction(() => document.getElementById('pairCode')?.value === 'ABCDEFGHJK');
    assert.equal(await other.page.locator('#pairError').isHidden(), true);
    await screenshot(other.page, 'phone-pairing');
    // A tap sends it: a send of the page's own would have been asked before this one.
    await Promise.all([other.page.waitForRequest((request) => request.url().endsWith('/api/pair')), other.page.getByRole('button', { name: 'Connect' }).tap()]);
    assert.equal(pairs, 2, 'the same code is not sent again by itself');
    assert.deepEqual(other.page.violations, []);
    await other.context.close();
  });

  test('sessions: the groups, five earlier ones and "Show 7 more", a name that looks like HTML shown as text', async () => {
    const { context, page } = await phonePage(browser);
    await pairPhone(computer, page, 'reply');
    const now = Date.now();
    await computer.call('phone_sessions', {
      list: [
        row('a1', { name: '<img src=x onerror=alert(1)>', status: 'needs', ask: 'Run ls?', unread: 2 }),
        row('a2', { name: 'Tests', status: 'working', msg: 'Running the tests', at: now - 5000 }),
      ],
      roots: [],
    });
    const past = Array.from({ length: 12 }, (_, i) => ({ ...row(`p${i}`, { name: `Earlier ${i}`, status: 'suspended', running: false, at: now - (i + 1) * 3600000, mode: '' }), earlier: true }));
    await computer.call('phone_past', { list: past });
    await page.locator('h2.group', { hasText: 'Needs you' }).waitFor();
    assert.equal(await text(page, '.row-needs .row-name'), '<img src=x onerror=alert(1)>');
    assert.equal(await page.locator('.list img').count(), 0);
    assert.equal(await text(page, '.row-needs .row-line'), 'Run ls?');
    assert.equal(await text(page, '.tabbar .badge'), '1');
    await screenshot(page, 'phone-sessions-active');
    await page.getByRole('button', { name: 'All' }).click();
    await page.getByRole('button', { name: 'Show 7 more' }).waitFor();
    assert.equal(await page.locator('.list .row').count(), 2 + 5);
    assert.equal(await text(page, '.list h3'), 'Earlier sessions');
    await page.getByRole('button', { name: 'Show 7 more' }).click();
    assert.equal(await page.locator('.list .row').count(), 2 + 12);
    assert.equal(await text(page, '.list button.more'), 'Show fewer');
    await screenshot(page, 'phone-sessions-all');
    assert.deepEqual(page.violations, []);
    await context.close();
  });

  test('the connection: the banner and the tries 1 to 6 s apart, access switched off, the phone removed', async () => {
    const { context, page } = await phonePage(browser);
    const phone = await pairPhone(computer, page, 'reply');
    const tries = [];
    page.on('websocket', () => tries.push(Date.now()));
    await computer.kill();
    await page.getByText('testbox is not reachable.').waitFor();
    assert.equal(await text(page, '.banner.conn strong'), 'testbox is not reachable.');
    await screenshot(page, 'phone-unreachable');
    while (tries.length < 8) await sleep(200);
    const gaps = tries.slice(1).map((t, i) => (t - tries[i]) / 1000);
    const expected = [2, 3, 4, 5, 6, 6, 6].slice(0, gaps.length);
    gaps.forEach((gap, i) => assert.ok(Math.abs(gap - expected[i]) < 1.2, `try ${i + 2} came ${gap} s after the one before (${gaps})`));

    await computer.run();
    await page.waitForFunction(() => !document.querySelector('.banner.conn'), null, { timeout: 10000 });
    await computer.call('phone_enable', { on: false });
    await page.getByText('Phone access was switched off on testbox.').waitFor();
    // The retries fail meanwhile; the banner keeps saying why.
    const triesBefore = tries.length;
    await waitFor('two more tries', () => tries.length >= triesBefore + 2, 30000);
    assert.equal(await text(page, '.banner.conn strong'), 'Phone access was switched off on testbox.');
    await screenshot(page, 'phone-access-off');
    await computer.call('phone_enable', { on: true });
    await page.waitForFunction(() => !document.querySelector('.banner.conn'), null, { timeout: 15000 });
    await computer.call('phone_remove', { id: phone.id });
    await page.getByText('This phone is no longer connected to testbox.').waitFor();
    assert.equal(await page.locator('#pairCode').count(), 1);
    assert.deepEqual(page.violations, []);
    await context.close();
  });
});
