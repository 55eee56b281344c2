// The real Claude Code 2.1.328 in a console of the real window, offline, and a paired phone in
// chromium on the real gateway: Claude asks to run a command, the phone lists the session under
// "Needs you", and Esc from the phone's keys refuses it in the console. Claude Code sends no hook
// for that refusal; the window reads it off the console's screen and the phone sees the session
// ready again. Skipped where npm cannot install the package or chromium is missing.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { claudeHome, claudeProgram, consoleScreen, hasToolResult, offersTool, promptOf, startMessagesApi } from './real_claude_support.mjs';
import { launchPhone, missing, phonePage, screenshot } from './phone_app_support.mjs';
import { freePort, desktopBus, startWindow } from './support.mjs';

describe('Esc from the phone on a question of the real Claude Code', { timeout: 240000 }, () => {
  let found;
  let api;
  let home;
  let driver;
  let browser;
  let address;

  const page = (body, args) => driver.run(body, args);
  const rows = () => consoleScreen(driver).rows();
  // What the console shows is the first thing to read when a wait fails.
  const screenHas = (text) =>
    consoleScreen(driver)
      .screenHas(text, 60000)
      .catch(async (error) => {
        console.log((await rows()).filter(Boolean).join('\n'));
        throw error;
      });
  const typeLine = async (text) => {
    await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', text);
    await driver.typeInto('.tb-console:not([hidden]) .xterm-helper-textarea', '\uE007');
  };

  desktopBus();
  before(async () => {
    found = missing ? { reason: missing } : claudeProgram();
    if (!found.program) return console.log(`# skipped: ${found.reason}`);
    api = await startMessagesApi((asked) => {
      if (!promptOf(asked).includes('count files') || !offersTool(asked, 'Bash') || hasToolResult(asked)) return 'Done.';
      return { tool: { name: 'Bash', input: { command: `python3 -c "open('ran.txt', 'w').close()"`, description: 'Count the files' } } };
    });
    home = claudeHome(found.program, api.port);
    const port = await freePort();
    address = `http://127.0.0.1:${port}`;
    writeFileSync(join(home.data, 'phones.json'), JSON.stringify({ enabled: true, port, address, address_manual: true, awake: false, phones: [] }), { mode: 0o600 });
    driver = await startWindow(home);
    browser = await launchPhone();
  });

  after(async () => {
    await browser?.close();
    await driver?.stop();
    api?.server.close();
  });

  test('the session leaves "needs you" once the question is gone from the console', async (t) => {
    if (!found.program) return t.skip(found.reason);
    // Claude Code's own default, auto mode, may run the command unasked; with edits accepted a
    // command still asks.
    await driver.click('#btnNew');
    await page(`document.getElementById('newMode').value = 'acceptEdits'; done(true);`);
    await driver.typeInto('#newCwd', '\uE007');
    await screenHas('accept edits on');
    await typeLine('count files');
    await screenHas('Do you want to proceed?');

    const { code } = (await driver.invoke('phone_pair_start')).value;
    const { context, page: phone } = await phonePage(browser);
    await phone.goto(`${address}/#pair=${code}`);
    await phone.locator('.row-needs').click();
    await phone.getByText('Claude is waiting for you').waitFor();
    assert.match(await phone.locator('.top .sub').textContent(), /needs you$/);
    await screenshot(phone, 'phone-needs-before-esc');

    await phone.getByRole('button', { name: 'Cancel a question' }).tap();
    await screenHas('Interrupted');
    await phone
      .waitForFunction(() => /ready$/.test(document.querySelector('.top .sub')?.textContent ?? ''), null, { timeout: 20000 })
      .catch((error) => {
        console.log(home.log().split('\n').filter((line) => / status /.test(line)).join('\n'));
        throw error;
      });
    assert.equal(await phone.getByText('Claude is waiting for you').count(), 0);
    assert.equal(await phone.locator('.tabbar .badge').count(), 0, 'no session needs the user');
    assert.equal(existsSync(join(home.folder, 'ran.txt')), false, 'the command did not run');
    await screenshot(phone, 'phone-ready-after-esc');
    assert.deepEqual(phone.violations, []);
    await context.close();
  });
});
