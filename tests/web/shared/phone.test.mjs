import { test } from 'node:test';
import assert from 'node:assert/strict';
import { phoneSetupSteps, phoneDidText, alsoOpenText, phonePrefs, PHONE_FONT_SIZES, withPhotoLines, LEVEL_TEXTS } from '../../../web/shared/model.js';

const ready = { state: 'ready', address: 'https://pc.tail1.ts.net', serve: 'ours', other: null, url: null, problem: null };
const running = { running: true, address: 'https://pc.tail1.ts.net', manual: false, phones: 0, port: 8790 };
const states = (steps) => steps.map((s) => s.state);

test('set-up while Tailscale is not known yet, missing, or signed out', () => {
  let steps = phoneSetupSteps(null, { running: false, address: '', manual: false, phones: 0 });
  assert.deepEqual(states(steps), ['now', 'todo', 'todo', 'todo']);
  assert.equal(steps[0].text, 'Looking for Tailscale on this computer.');

  steps = phoneSetupSteps({ ...ready, state: 'missing', address: null, serve: 'none' }, { ...running, address: '' });
  assert.deepEqual(states(steps), ['now', 'todo', 'todo', 'todo']);
  assert.equal(steps[0].button, 'Get Tailscale');
  assert.match(steps[0].link, /^https:\/\//);
  assert.equal(steps[0].check, true);
  assert.equal(steps[2].text, 'On, and waiting for Tailscale (step 1).', 'installing is the open step');

  steps = phoneSetupSteps({ ...ready, state: 'signin', url: 'https://login.example/a', address: null, serve: 'none' }, running);
  assert.equal(steps[2].text, 'On, and waiting for Tailscale (step 2).', 'signing in is the open step');
  steps = phoneSetupSteps({ ...ready, state: 'signin', url: 'https://login.example/a', address: null, serve: 'none' }, { ...running, running: false });
  assert.deepEqual(states(steps), ['done', 'now', 'todo', 'todo']);
  assert.match(steps[1].text, /^Tailscale is not signed in on this computer\./);
  assert.deepEqual([steps[1].button, steps[1].link, steps[1].check], ['Sign in', 'https://login.example/a', true]);

  steps = phoneSetupSteps({ ...ready, state: 'stopped', address: null, serve: 'none' }, { ...running, running: false });
  assert.match(steps[1].text, /^Tailscale is installed but not connected\./);
  assert.equal(steps[1].button, undefined, 'no sign-in link without a URL');
});

test('set-up on Tailscale: on, off, pairing counts, and a hand-entered address', () => {
  let steps = phoneSetupSteps(ready, running);
  assert.deepEqual(states(steps), ['done', 'done', 'done', 'now']);
  assert.equal(steps[1].text, "Signed in on this computer: pc.tail1.ts.net. Sign in to the phone's Tailscale app with the same account, and switch it on.");
  assert.equal(steps[3].text, 'With Tailscale switched on in the phone, point its camera at the code. The phone connects by itself.');

  assert.equal(phoneSetupSteps(ready, { ...running, phones: 1 })[3].text, '1 phone is paired. For another one, show a code and scan it.');
  assert.equal(phoneSetupSteps(ready, { ...running, phones: 3 })[3].text, '3 phones are paired. For another one, show a code and scan it.');

  steps = phoneSetupSteps(ready, { ...running, running: false, phones: 2 });
  assert.deepEqual(states(steps), ['done', 'done', 'now', 'todo']);
  assert.equal(steps[2].text, 'Off: nothing listens. Switch it on and Tallowbrook sets up the rest by itself.');

  assert.equal(phoneSetupSteps({ ...ready, serve: 'none' }, running)[2].text, 'Setting it up.');

  steps = phoneSetupSteps(null, { ...running, address: 'https://10.0.0.5:8790', manual: true });
  assert.deepEqual(states(steps), ['done', 'done', 'done', 'now']);
  assert.equal(steps[0].text, "Not needed: you entered the phone's address yourself (under Advanced).");
  assert.equal(steps[1].text, steps[0].text);
});

test('set-up trouble cards, in their order', () => {
  const cases = [
    [{ serve: 'other', other: 'http://127.0.0.1:3000', problem: 'rights' }, "Tailscale already uses this computer's address for something else. It is handed to http://127.0.0.1:3000. Tallowbrook did not change that.", {}],
    [{ serve: 'other', other: null }, 'It is handed to another program.', {}],
    [{ serve: 'none', problem: 'https', url: 'https://login.example/dns' }, 'One switch in your Tailscale account. Your Tailscale network has not switched on HTTPS addresses yet.', { button: 'Switch it on', link: 'https://login.example/dns' }],
    [{ serve: 'none', problem: 'rights' }, 'Tailscale did not let Tallowbrook set this up. Run this once in a terminal, then check again.', { command: 'sudo tailscale set --operator=$USER' }],
    [{ serve: 'none', problem: 'odd' }, 'Tailscale did not take the setup. Check again.', { command: 'tailscale serve --bg 9001' }],
  ];
  for (const [link, text, actions] of cases) {
    const steps = phoneSetupSteps({ ...ready, ...link }, { ...running, port: 9001 });
    assert.deepEqual(states(steps), ['done', 'done', 'now', 'todo'], text);
    assert.ok(steps[2].text.includes(text), steps[2].text);
    assert.equal(steps[2].check, true);
    for (const [key, value] of Object.entries(actions)) assert.equal(steps[2][key], value, text);
  }
  const https = phoneSetupSteps({ ...ready, serve: 'none', problem: 'https' }, running)[2];
  assert.match(https.link, /^https:\/\/[^/]+\/admin\/dns$/);
  // not running, or a hand-entered address: no trouble card
  assert.match(phoneSetupSteps({ ...ready, serve: 'other' }, { ...running, running: false })[2].text, /^Off:/);
  assert.equal(phoneSetupSteps({ ...ready, serve: 'other' }, { ...running, manual: true })[2].state, 'done');
});

test('phoneDidText: one line per action, session names where marked', () => {
  const cases = [
    ['message', {}, 'Message sent from Pixel: Fix login'],
    ['answer', { how: 'deny' }, 'Refused from Pixel: Fix login'],
    ['answer', { how: 'pick' }, 'Answered from Pixel: Fix login'],
    ['answer', { how: 'always' }, 'Allowed from Pixel: Fix login'],
    ['commit', { push: true }, 'Commit made from Pixel, and pushed'],
    ['commit', { push: false }, 'Commit made from Pixel'],
    ['git', { action: 'pull' }, 'git pull run from Pixel'],
    ['git', { action: 'reset' }, ''],
    ['revert', {}, "A prompt's changes taken back from Pixel: Fix login"],
    ['restore', {}, 'Files put back to before a prompt, from Pixel: Fix login'],
    ['run_job', {}, 'Job started from Pixel: Nightly'],
    ['start', {}, 'Started from Pixel: Fix login'],
    ['resume', {}, 'Resumed from Pixel: Fix login'],
    ['rename', {}, 'Renamed from Pixel: Fix login'],
    ['end', {}, 'Session ended from Pixel: Fix login'],
    ['look', {}, ''],
  ];
  for (const [what, detail, expected] of cases) assert.equal(phoneDidText('Pixel', what, detail, 'Fix login', 'Nightly'), expected, what);
  assert.equal(phoneDidText('Pixel', 'start', null, '', ''), 'Started from Pixel');
  assert.equal(phoneDidText('Pixel', 'run_job', {}, '', undefined), 'Job started from Pixel');
});

test('alsoOpenText names one or two phones and counts more', () => {
  assert.equal(alsoOpenText([]), '');
  assert.equal(alsoOpenText(['Pixel', 'Pixel']), 'also open on Pixel');
  assert.equal(alsoOpenText(['iPad', 'Pixel', 'iPad']), 'also open on iPad and Pixel');
  assert.equal(alsoOpenText(['c', 'a', 'b']), 'also open on 3 phones');
});

test('phonePrefs keeps only known values', () => {
  assert.deepEqual(phonePrefs({ theme: 'light', font: 15 }), { theme: 'light', font: 15 });
  assert.deepEqual(phonePrefs({ theme: 'blue', font: 12 }), { theme: 'system', font: 13 });
  assert.deepEqual(phonePrefs({ font: '15' }), { theme: 'system', font: 13 });
  for (const stored of [null, 'dark', 17, [1]]) assert.deepEqual(phonePrefs(stored), { theme: 'system', font: 13 });
  assert.deepEqual(PHONE_FONT_SIZES.map((f) => [f.size, f.name]), [[11, 'Small'], [13, 'Medium'], [15, 'Large'], [17, 'Larger']]);
  assert.equal(LEVEL_TEXTS.reply, 'Also answer, approve and stop');
});

test('withPhotoLines puts one line per photo after the text', () => {
  assert.equal(withPhotoLines('  hi  ', []), 'hi');
  assert.equal(withPhotoLines(' look ', ['/d/p1.jpg']), 'look\n\n[Photo from my phone, on this computer at: /d/p1.jpg]');
  assert.equal(
    withPhotoLines('', ['/d/a.jpg', '/d/b.jpg']),
    '[Photo 1 from my phone, on this computer at: /d/a.jpg]\n[Photo 2 from my phone, on this computer at: /d/b.jpg]',
  );
});
