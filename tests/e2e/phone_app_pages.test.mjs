// The repository, job and document pages in chromium against the real gateway and real files, and
// push messages delivered to the service worker through the browser's debugging protocol.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Computer, launchPhone, missing, pairPhone, phonePage, row, screenshot } from './phone_app_support.mjs';
import { fakeClaudeBin, tempHome, waitFor } from './support.mjs';

const git = (cwd, ...args) => execFileSync('git', args, { cwd, env: { ...process.env, GIT_AUTHOR_NAME: 't', GIT_AUTHOR_EMAIL: 't@e', GIT_COMMITTER_NAME: 't', GIT_COMMITTER_EMAIL: 't@e' } });

const REPORT = [
  '## Nightly check',
  '',
  '```chart',
  '{"type": "bars", "title": "Tests", "labels": ["Mon", "Tue"], "series": [{"name": "passed", "values": [12, 1500]}]}',
  '```',
  '',
  '```chart',
  '{"type": "line", not json',
  '```',
].join('\n');

describe('the repository, job and document pages', { skip: missing }, () => {
  const home = tempHome();
  const work = join(home.root, 'Work');
  const repo = join(work, 'app');
  const docs = join(home.root, 'Notes');
  // A run of the stand-in claude goes on once this file exists.
  const runGoesOn = join(home.root, 'run-goes-on');
  let computer;
  let browser;
  let serving = true;

  before(async () => {
    mkdirSync(repo, { recursive: true });
    git(home.root, 'init', '-q', '--bare', '-b', 'main', 'origin.git');
    git(repo, 'init', '-q', '-b', 'main');
    writeFileSync(join(repo, 'a.txt'), 'a\n');
    git(repo, 'add', 'a.txt');
    git(repo, 'commit', '-q', '-m', 'one');
    git(repo, 'remote', 'add', 'origin', join(home.root, 'origin.git'));
    git(repo, 'push', '-q', '-u', 'origin', 'main');
    writeFileSync(join(repo, 'a.txt'), 'b\n');
    git(repo, 'commit', '-q', '-am', 'two');
    // A second repository with a changed and a new file.
    const changed = join(work, 'changed');
    mkdirSync(changed);
    git(changed, 'init', '-q', '-b', 'main');
    writeFileSync(join(changed, 'c.txt'), 'c\n');
    git(changed, 'add', 'c.txt');
    git(changed, 'commit', '-q', '-m', 'one');
    writeFileSync(join(changed, 'c.txt'), 'd\n');
    writeFileSync(join(changed, 'new.txt'), 'new\n');
    home.env.PATH = `${fakeClaudeBin(home)}:${home.env.PATH}`;
    home.env.FAKE_CLAUDE_JOB = JSON.stringify({ hold: runGoesOn, result: 'Followed to its end.\nSTATUS: ok - followed' });
    mkdirSync(join(docs, 'guide'), { recursive: true });
    writeFileSync(join(docs, 'guide', 'start.md'), '# Start\n\n![A far picture](https://pictures.example/far.png)\n\n[Above the root](../../x.md) and [next](next.md)\n');
    writeFileSync(join(docs, 'guide', 'next.md'), '# Next\n');
    const now = Date.now();
    computer = await Computer.start(home);
    const job = await computer.call('job_save', {
      input: { id: null, name: 'Nightly', folder: repo, prompt: 'Check.', cron: '0 9 * * *', enabled: true, permissions: { read: true, web_search: false, web_fetch: false, edit: false, commands: [], full_auto: false }, notify: 'never', timeout_min: 3, model: null, secrets: [], kind: null, max_cost: null },
    });
    const runs = join(home.data, 'job-runs', job);
    mkdirSync(runs, { recursive: true });
    // Three days ago and 65 minutes long: the job page's sub-line names a weekday, an hour and a day.
    const started = now - 3 * 86400000;
    const record = { id: 'r1', job_id: job, job_name: 'Nightly', trigger: 'schedule', started_ms: started, finished_ms: started + 65 * 60000, status: 'ok', summary: 'All good', report: REPORT, session_id: null, cost_usd: null, turns: null, exit_code: 0, error: null };
    writeFileSync(join(runs, 'r1.json'), JSON.stringify(record));
    computer.job = job;
    computer.follow = await computer.call('job_save', {
      input: { id: null, name: 'Follow', folder: repo, prompt: 'Follow.', cron: '0 9 * * *', enabled: false, permissions: { read: true, web_search: false, web_fetch: false, edit: false, commands: [], full_auto: false }, notify: 'never', timeout_min: 3, model: null, secrets: [], kind: null, max_cost: null },
    });
    await computer.call('phone_sessions', { list: [], roots: [work] });
    // The desktop page's part: the Docs panel's scope.
    (async () => {
      while (serving) {
        const request = await computer.event('phone-do', () => true, 1000).catch(() => null);
        if (request && computer.driver) await computer.call('phone_done', { id: request.payload.id, ok: true, result: { sessions: [], added: [docs] } });
      }
    })();
    browser = await launchPhone();
  });

  after(async () => {
    serving = false;
    await browser?.close();
    await computer?.stop();
  });

  test('a repository one commit ahead asks "Push 1 commit to origin/main?"', async () => {
    const { context, page } = await phonePage(browser);
    await pairPhone(computer, page, 'full');
    await page.goto(`${computer.base}/#/git`);
    await page.locator('.row', { hasText: 'app' }).click();
    const push = page.getByRole('button', { name: 'Push 1' });
    await push.waitFor();
    const question = new Promise((resolve) => page.once('dialog', (dialog) => (resolve(dialog.message()), dialog.dismiss())));
    await push.click();
    assert.equal(await question, 'Push 1 commit to origin/main?');
    assert.match(await page.locator('.top .sub').textContent(), /^main · 1 to push · clean$/);
    await screenshot(page, 'phone-repository');
    assert.deepEqual(page.violations, []);
    await context.close();
  });

  test("a job's report draws its chart as an SVG of 640 by 220 and a chart that does not parse as code", async () => {
    const { context, page } = await phonePage(browser);
    await pairPhone(computer, page, 'reply');
    await page.goto(`${computer.base}/#/jobs`);
    await page.locator('.row', { hasText: 'Nightly' }).click();
    await page.locator('svg.chart').waitFor();
    assert.equal(await page.locator('svg.chart').getAttribute('viewBox'), '0 0 640 220');
    assert.match(await page.locator('.report pre code').textContent(), /not json/);
    assert.equal(await page.locator('.report h3').textContent(), 'Nightly check');
    assert.equal(await page.getByText('Run now takes the Full level, chosen on the computer in the Phone panel.').count(), 1);
    await screenshot(page, 'phone-job');
    assert.deepEqual(page.violations, []);
    await context.close();
  });

  test("on a 390 and a 360 px phone the job page's chart text is 11 px or more and its sub-line wraps whole", async () => {
    for (const viewport of [{ width: 390, height: 844 }, { width: 360, height: 640 }]) {
      const { context, page } = await phonePage(browser, { viewport });
      await pairPhone(computer, page, 'reply');
      await page.goto(`${computer.base}/#/jobs/${computer.job}`);
      await page.locator('svg.chart').waitFor();
      // The runs and the job itself are two reads: the sub-line is whole once both have come.
      await page.locator('.top .sub', { hasText: ' · next ' }).waitFor();
      const sub = await page.locator('.top .sub').evaluate((node) => ({ text: node.textContent, hidden: node.scrollWidth - node.clientWidth }));
      assert.match(sub.text, /^Ran \w+day \d\d:\d\d · 1 h 5 min · next (today|tomorrow) 09:00$/);
      assert.ok(sub.hidden <= 0, `${viewport.width} px: ${sub.hidden} px of "${sub.text}" are cut`);
      const sizes = await page.locator('svg.chart text').evaluateAll((texts) =>
        texts.map((text) => ({ text: text.textContent, px: text.getScreenCTM().d * parseFloat(getComputedStyle(text).fontSize) })),
      );
      const small = sizes.filter(({ px }) => px < 11);
      assert.deepEqual(small, [], `${viewport.width} px: chart text smaller than 11 px`);
      await screenshot(page, `phone-job-${viewport.width}`);
      assert.deepEqual(page.violations, []);
      await context.close();
    }
  });

  test('Run now: the open job page follows the run to its end, without a reload', async () => {
    const { context, page } = await phonePage(browser);
    await pairPhone(computer, page, 'full');
    await page.goto(`${computer.base}/#/jobs/${computer.follow}`);
    await page.getByText('This job has not run yet.').waitFor();
    const loads = [];
    page.on('load', () => loads.push(Date.now()));
    // Every label the button shows from the tap on, with its time: "Run now" may come back only
    // once the run ended.
    await page.evaluate(() => {
      window.labels = [];
      new MutationObserver(() => {
        const label = document.querySelector('.btn.primary')?.textContent;
        if (label && label !== window.labels.at(-1)?.label) window.labels.push({ label, at: Date.now() });
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.getByRole('button', { name: 'Run now' }).tap();
    await page.getByRole('button', { name: 'Running…' }).waitFor();
    const ended = Date.now();
    writeFileSync(runGoesOn, '');
    await page.getByRole('button', { name: 'Run now' }).waitFor({ timeout: 30000 });
    const labels = await page.evaluate(() => window.labels);
    const shown = labels.slice(labels.findIndex(({ label }) => label === 'Running…'));
    assert.deepEqual(
      shown.map(({ label, at }) => [label, at >= ended]),
      [['Running…', false], ['Run now', true]],
      `the button said Run now while the run went on: ${JSON.stringify(labels)}`,
    );
    await page.getByText('Followed to its end.').waitFor({ timeout: 5000 });
    assert.match(await page.locator('.top .sub').textContent(), /^Ran today \d\d:\d\d · \d+ s$/);
    assert.deepEqual(loads, [], 'the page was not loaded again');
    await screenshot(page, 'phone-job-followed');
    assert.deepEqual(page.violations, []);
    await context.close();
  });

  test("a document's remote picture is never asked for; a link above the root does nothing, one beside it opens", async () => {
    const { context, page } = await phonePage(browser);
    const outside = [];
    page.on('request', (request) => !request.url().startsWith(computer.base) && !request.url().startsWith('data:') && outside.push(request.url()));
    await pairPhone(computer, page, 'reply');
    await page.goto(`${computer.base}/#/more/docs`);
    await page.locator('.row', { hasText: 'guide/start.md' }).click();
    await page.getByText('A far picture').waitFor();
    assert.equal(await page.locator('.doc img').count(), 0);
    // Every place the page goes to from here, in order: the link that goes somewhere comes after
    // the one that must not, so once it has arrived, a place the first went to would be listed.
    await page.evaluate(() => {
      window.places = [];
      addEventListener('hashchange', () => window.places.push(location.hash));
    });
    await page.getByRole('link', { name: 'Above the root' }).click();
    await page.getByRole('link', { name: 'next' }).click();
    await page.locator('.top h1', { hasText: 'next.md' }).waitFor();
    const places = await page.evaluate(() => window.places);
    assert.equal(places?.length, 1, `the page went to ${places}`);
    assert.deepEqual(outside, []);
    await screenshot(page, 'phone-document');
    assert.deepEqual(page.violations, []);
    await context.close();
  });

  test('pushes: a job notice opens #/jobs/{s} when tapped; a message that is not JSON says "Tallowbrook" and opens #/', async () => {
    const { context, page } = await phonePage(browser);
    await context.grantPermissions(['notifications'], { origin: computer.base });
    await pairPhone(computer, page, 'reply');
    const cdp = await context.newCDPSession(page);
    await cdp.send('ServiceWorker.enable');
    const registered = new Promise((resolve) =>
      cdp.on('ServiceWorker.workerRegistrationUpdated', ({ registrations }) => {
        const mine = registrations.find((r) => r.scopeURL === `${computer.base}/` && !r.isDeleted);
        if (mine) resolve(mine.registrationId);
      }),
    );
    // A push reaches only an activated worker: `ready` comes while it may still be activating.
    await page.evaluate(async () => {
      await navigator.serviceWorker.register('/phone-sw.js', { scope: '/' });
      const worker = (await navigator.serviceWorker.ready).active;
      if (worker.state !== 'activated')
        await new Promise((resolve) => worker.addEventListener('statechange', () => worker.state === 'activated' && resolve()));
    });
    const registrationId = await registered;
    // Chromium drops a stored notice it does not display yet when the notices are read meanwhile:
    // they are read only once the worker's showNotification is done, which the worker counts here.
    const [worker] = context.serviceWorkers();
    await worker.evaluate(() => {
      self.shownNotices = 0;
      const show = self.registration.showNotification.bind(self.registration);
      self.registration.showNotification = (title, options) => show(title, options).then(() => void self.shownNotices++);
    });
    const shown = (count) => waitFor(`notice ${count} shown`, () => worker.evaluate((wanted) => self.shownNotices >= wanted, count));
    const notices = () =>
      page.evaluate(async () => (await (await navigator.serviceWorker.ready).getNotifications()).map((n) => ({ title: n.title, body: n.body, tag: n.tag, target: n.data?.target })));
    const deliver = (data) => cdp.send('ServiceWorker.deliverPushMessage', { origin: `${computer.base}/`, registrationId, data });

    await deliver(JSON.stringify({ t: 'Nightly is done', b: 'All good', s: 'job-7', k: 'job' }));
    await shown(1);
    assert.deepEqual(await notices(), [{ title: 'Nightly is done', body: 'All good', tag: 'job-7', target: '#/jobs/job-7' }]);
    // A script's event cannot be extended (waitUntil throws): the handler's work is awaited here.
    await worker.evaluate(async () => {
      const [notice] = await self.registration.getNotifications();
      const click = new NotificationEvent('notificationclick', { notification: notice });
      let work = Promise.resolve();
      click.waitUntil = (promise) => (work = promise);
      self.dispatchEvent(click);
      await work.catch(() => {});
    });
    await page.waitForFunction(() => location.hash === '#/jobs/job-7');

    await deliver('this is not JSON');
    await shown(2);
    const plain = (await notices()).find((n) => n.title === 'Tallowbrook');
    assert.deepEqual(plain, { title: 'Tallowbrook', body: '', tag: 'tallowbrook', target: '#/' });
    assert.deepEqual(page.violations, []);
    await context.close();
  });

  // Every page of a full phone at 390 by 844 with touch, each with a screenshot: what a finger taps
  // is at least 44 px tall with its label in the middle and not underlined; what is disabled is
  // drawn dimmed.
  test('every page: buttons of at least 44 px, disabled ones dimmed', async () => {
    const { context, page } = await phonePage(browser);
    await pairPhone(computer, page, 'full');
    await computer.call('phone_sessions', { list: [row('s1', { name: 'Tests', status: 'needs', ask: 'wants to run: npm test' })], roots: [work] });
    const repo = encodeURIComponent(join(work, 'app'));
    const pages = [
      ['sessions', '#/', '.list .row'],
      ['session-chat', '#/s/s1', '.card'],
      ['session-console', '#/s/s1/console', '.console-input'],
      ['session-changes', '#/s/s1/changes', '.changes > *'],
      ['new-session', '#/new', 'select'],
      ['git', '#/git', '.body .row'],
      ['repository', `#/git/${repo}`, '.commit'],
      ['repository-changed', `#/git/${encodeURIComponent(join(work, 'changed'))}`, '.file'],
      ['repository-diff', `#/git/${repo}/0`, '.pager'],
      ['jobs', '#/jobs', '.row'],
      ['job', `#/jobs/${computer.job}`, 'svg.chart'],
      ['more', '#/more', '.menu-item'],
      ['docs', '#/more/docs', '.row'],
      ['activity', '#/more/activity', '.body > *'],
      ['roadmaps', '#/more/roadmaps', '.body > *'],
      ['usage', '#/more/usage', '.body > *'],
      ['search', '#/more/search', 'input'],
    ];
    const look = (name) =>
      page.evaluate((name) => {
        const found = [];
        const shown = (node) => node.getBoundingClientRect().height > 0;
        const label = (node) => `${name}: ${node.getAttribute('aria-label') || node.textContent.trim() || node.outerHTML.slice(0, 60)}`;
        // A tick box is tapped through the label around it, when it has one.
        for (const tick of document.querySelectorAll('input[type="checkbox"]')) {
          const target = tick.closest('label') ?? tick;
          const box = target.getBoundingClientRect();
          if (shown(tick) && (box.height < 44 || box.width < 44)) found.push(`${label(tick)} is tapped in ${box.width} by ${box.height} px`);
        }
        for (const node of document.querySelectorAll('button, .btn, .tab, .tabs a, summary, .file a')) {
          if (!shown(node)) continue;
          const box = node.getBoundingClientRect();
          if (box.height < 44) found.push(`${label(node)} is ${box.height} px tall`);
          const range = document.createRange();
          range.selectNodeContents(node);
          const text = range.getBoundingClientRect();
          if (text.height && Math.abs(text.top + text.bottom - box.top - box.bottom) / 2 > 4) found.push(`${label(node)} has its label off the middle`);
          if (getComputedStyle(node).textDecorationLine !== 'none') found.push(`${label(node)} is underlined`);
        }
        for (const node of document.querySelectorAll(':disabled, [aria-disabled="true"]')) {
          if (!shown(node)) continue;
          let opacity = 1;
          for (let at = node; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
          if (opacity > 0.6) found.push(`${label(node)} is disabled but drawn like the others`);
        }
        return found;
      }, name);
    const trouble = [];
    for (const [name, hash, ready] of pages) {
      await page.goto(`${computer.base}/${hash}`);
      await page.locator(ready).first().waitFor();
      await page.waitForFunction(() => !/Reading |Searching the computer/.test(document.querySelector('.body')?.textContent ?? ''));
      if (name === 'session-chat') await page.getByRole('button', { name: 'More keys' }).tap();
      await screenshot(page, `phone-page-${name}`);
      trouble.push(...(await look(name)));
    }
    // A tap near the edge of a tick box's square ticks it as a tap on the box does.
    await page.goto(`${computer.base}/#/git/${encodeURIComponent(join(work, 'changed'))}`);
    await page.locator('.file .tick').first().tap({ position: { x: 3, y: 3 } });
    await page.waitForFunction(() => document.querySelector('.file input[type="checkbox"]')?.checked);
    // Without the computer the keys cannot be pressed, and look so.
    await page.goto(`${computer.base}/#/s/s1`);
    await page.locator('.card').waitFor();
    await computer.call('phone_enable', { on: false });
    await page.getByText('Phone access was switched off on testbox.').waitFor();
    await screenshot(page, 'phone-page-session-off');
    trouble.push(...(await look('session-off')));
    await computer.call('phone_enable', { on: true });
    await page.waitForFunction(() => !document.querySelector('.banner.conn'), null, { timeout: 15000 });
    assert.deepEqual(trouble, []);

    // Picking a theme at the foot of More keeps the page where it was: the page is not drawn anew
    // under the user's finger, the chosen field stays the one in focus.
    await page.goto(`${computer.base}/#/more`);
    const body = page.locator('.body');
    const theme = page.getByRole('combobox', { name: 'Theme' });
    await body.evaluate((node) => (node.scrollTop = node.scrollHeight));
    const before = await body.evaluate((node) => node.scrollTop);
    await theme.tap();
    await theme.evaluate((node) => (node.dataset.mark = 'chosen'));
    await theme.selectOption('dark');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.mark), 'chosen');
    assert.equal(await body.evaluate((node) => node.scrollTop), before);
    await page.keyboard.press('Escape');
    await screenshot(page, 'phone-page-more-dark');
    assert.deepEqual(page.violations, []);
    await context.close();
  });
});
