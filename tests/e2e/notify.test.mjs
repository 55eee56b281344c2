// Notifications and guards in the real window, with hook events through the real `--hook`: a daily
// budget passed, a session that needs the user, two sessions editing one file, a turn that makes too
// many tool calls, a Stop without a transcript; and the session and turn the git view and the commit
// view name for changes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { exe, tempHome, waitFor, useTestGit, desktopBus, startWindow } from './support.mjs';

const NAV = 'aaaaaaaa-0000-4000-8000-000000000001';
const DOCS = 'bbbbbbbb-0000-4000-8000-000000000002';
const SPENDER = 'cccccccc-0000-4000-8000-000000000003';
const RESUMED = 'dddddddd-0000-4000-8000-000000000004';
const folderKey = (path) => path.replace(/[^A-Za-z0-9]/g, '-');

let serial = 0;
// `input` tokens of claude-opus-4-7 cost $5 per million.
const reply = (input, cwd, at = Date.now() - 60_000) =>
  JSON.stringify({
    type: 'assistant',
    timestamp: new Date(at).toISOString(),
    cwd,
    message: { id: `msg_${++serial}`, role: 'assistant', model: 'claude-opus-4-7', content: [{ type: 'text', text: 'ok' }], usage: { input_tokens: input, output_tokens: 0 } },
  }) + '\n';

function notifyHome() {
  const home = tempHome();
  const repo = join(home.root, 'work', 'app');
  useTestGit(home);
  mkdirSync(repo, { recursive: true });
  const commitS = Math.floor(Date.now() / 1000) - 30;
  const sh = (script) => execFileSync('/bin/sh', ['-ec', script], { cwd: repo, env: { ...home.env, GIT_COMMITTER_DATE: `@${commitS}` }, encoding: 'utf8' }).trim();
  sh(`git init -q && echo one > a.txt && git add a.txt && git commit -qm 'Fix the nav' && echo two > a.txt && echo new > b.txt`);
  const commitMs = commitS * 1000;
  mkdirSync(join(home.data, 'turns'), { recursive: true, mode: 0o700 });
  const turn = {
    id: String(commitMs - 60000), session: NAV, repo, kind: 'turn', label: 'make the nav sticky',
    started_ms: commitMs - 60000, ended_ms: commitMs + 1000, before: 'aaaa', after: 'bbbb', files: [{ status: 'M', path: 'a.txt' }], lazy: false,
  };
  writeFileSync(join(home.data, 'turns', `${NAV}.json`), JSON.stringify([turn]));
  // $7 spent today by a session of another folder.
  const shop = join(home.root, 'work', 'shop');
  mkdirSync(shop, { recursive: true });
  const projects = join(home.root, '.claude', 'projects', folderKey(shop));
  mkdirSync(projects, { recursive: true });
  const spent = join(projects, `${SPENDER}.jsonl`);
  writeFileSync(spent, reply(1_400_000, shop));
  const record = (id, name) => ({ id, cwd: repo, name, status: 'idle', external: true, hasTranscript: true, lastEvent: Date.now(), createdAt: Date.now(), unread: 0 });
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({
      version: 1, roots: [join(home.root, 'work')], sessions: [record(NAV, 'Nav fixer'), record(DOCS, 'Docs writer'), record(RESUMED, 'Old work')], activeId: null,
      settings: { guardTools: 3, dailyBudget: 5, notifyNeeds: true, notifyDone: false }, ui: { panel: 'active' },
    }),
  );
  return { ...home, repo, shop, spent, projects, commitHash: sh('git rev-parse HEAD') };
}

function hook(home, event) {
  return new Promise((resolve, reject) => {
    const env = { ...home.env };
    delete env.TALLOWBROOK_TAB;
    const child = spawn(exe, ['--hook'], { env, stdio: ['pipe', 'ignore', 'inherit'] });
    child.on('error', reject);
    child.on('exit', resolve);
    child.stdin.end(JSON.stringify(event));
  });
}

const bus = desktopBus();

describe('notifications and guards in the real window', { timeout: 200000 }, () => {
  const home = notifyHome();
  let driver;
  const page = (body, args) => driver.run(body, args);
  const event = (session, name, fields = {}) => hook(home, { hook_event_name: name, session_id: session, cwd: home.repo, ...fields });
  const rowSub = (id) => page(`done(document.querySelector('#pane-all .row[data-id="' + arguments[0] + '"] .row-sub')?.textContent ?? null)`, [id]);
  const notified = (summary, timeoutMs) => bus.next(`the notification "${summary}"`, (line) => line.notify?.summary === summary, timeoutMs);
  // The page asks for its notifications while it handles an event, and the window shows them in
  // the order asked: once a notification the test asks for now is on the bus, every one the page
  // asked for before it is there too.
  let marks = 0;
  const shownSoFar = async () => {
    const title = `mark ${++marks}`;
    const asked = await driver.invoke('toast', { title, body: '', session: '' });
    assert.ok(asked.ok, asked.error);
    await notified(title);
  };
  const noneSeen = (summary) => assert.rejects(bus.next(`another "${summary}"`, (line) => line.notify?.summary === summary, 0));
  // Nothing more of that title from what the page has handled.
  const noMore = async (summary) => {
    await shownSoFar();
    await noneSeen(summary);
  };

  before(async () => {
    driver = await startWindow(home, { args: ['--automation', '--minimized'] });
    await page(`const wait = () => (document.querySelector('#pane-all .row') ? done(true) : setTimeout(wait, 20)); wait();`);
    // What the page asks of the shell, to see the attention requests.
    await page(`const handler = window.webkit.messageHandlers.tb;
      const post = handler.postMessage.bind(handler);
      window.__asked = [];
      handler.postMessage = (text) => { window.__asked.push(JSON.parse(text)); return post(text); };
      done(true);`);
  });
  after(() => driver?.stop());

  const asked = (cmd) => page(`done((window.__asked ?? []).filter((a) => a.cmd === arguments[0]).map((a) => a.args))`, [cmd]);

  test('the budget passed today alerts once, and again after a new budget', async () => {
    const shown = await notified("Today's Claude usage passed $5.00");
    assert.equal(shown.notify.body, '$7.00 so far today (at API prices). Open Usage for the breakdown.');
    await driver.click('#rail [data-pane="usage"]');
    const box = await waitFor('the budget box', () => page(`done(Boolean(document.getElementById('usageBudget')))`));
    assert.ok(box);
    const id = await driver.element('#usageBudget');
    await driver.request('POST', `/session/${driver.session}/element/${id}/clear`, {});
    await driver.typeInto('#usageBudget', '6');
    await driver.click('.usage-foot');
    await waitFor('the new budget', async () => (await driver.invoke('store_load')).value?.settings?.dailyBudget === 6);
    // New usage and a finished turn: the rescan tells the page.
    appendFileSync(home.spent, reply(200_000, home.shop));
    await hook(home, { hook_event_name: 'Stop', session_id: SPENDER, cwd: home.shop });
    const again = await notified("Today's Claude usage passed $6.00");
    assert.equal(again.notify.body, '$8.00 so far today (at API prices). Open Usage for the breakdown.');
    await noMore("Today's Claude usage passed $6.00");
    await driver.click('#rail [data-pane="active"]');
  });

  test('a resumed session whose cost arrives after its prompt does not trip the cost limit', async () => {
    await event(RESUMED, 'UserPromptSubmit', { prompt: 'carry on' });
    // Its history, $80 two days ago, is counted only now.
    writeFileSync(join(home.projects, `${RESUMED}.jsonl`), reply(16_000_000, home.shop, Date.now() - 2 * 86_400_000));
    await hook(home, { hook_event_name: 'Stop', session_id: SPENDER, cwd: home.shop });
    await waitFor('its usage row', () => page(`done(Boolean(document.querySelector('#pane-all .row[data-id="' + arguments[0] + '"] .ctx-meter')))`, [RESUMED]));
    await event(RESUMED, 'PreToolUse', { tool_name: 'Read', tool_input: { file_path: join(home.repo, 'a.txt') } });
    await waitFor('the tool call shown', async () => (await rowSub(RESUMED))?.includes('running Read'));
    await noMore('Old work may be running away');
    assert.ok(!(await rowSub(RESUMED)).includes('runaway?'));
  });

  test('a permission request of a session out of view is one notification with critical attention', async () => {
    await event(NAV, 'PermissionRequest', { tool_name: 'Bash', tool_input: { command: 'npm test' } });
    const shown = await notified('⚠ Nav fixer needs you');
    assert.equal(shown.notify.body, 'work · Claude needs your permission to use Bash');
    assert.deepEqual(await asked('attention'), [{ critical: true }]);
    await noMore('⚠ Nav fixer needs you');
  });

  test('two sessions editing one file both show it, with one notification for the pair', async () => {
    const edit = (id, file = 'App.js') => event(id, 'PostToolUse', { tool_name: 'Edit', tool_input: { file_path: join(home.repo, file) } });
    await edit(NAV);
    await edit(DOCS);
    await waitFor('both rows', async () => (await rowSub(DOCS))?.includes('same file as Nav fixer') && (await rowSub(NAV))?.includes('same file as Docs writer'));
    const shown = await notified('Two sessions are editing App.js');
    assert.equal(shown.notify.body, 'Docs writer and Nav fixer both changed it in the last half hour - the later write wins.');
    await edit(NAV);
    await edit(DOCS);
    // A new pair after them comes the same way: once its notification is shown, theirs would be too.
    await edit(NAV, 'Menu.js');
    await edit(DOCS, 'Menu.js');
    await notified('Two sessions are editing Menu.js');
    await noneSeen('Two sessions are editing App.js');
  });

  test('a turn past its tool-call limit shows the runaway warning on its row', async () => {
    await event(NAV, 'UserPromptSubmit', { prompt: 'tidy everything' });
    for (let i = 0; i < 4; i++) await event(NAV, 'PreToolUse', { tool_name: 'Read', tool_input: { file_path: join(home.repo, 'a.txt') } });
    await waitFor('the runaway warning', async () => (await rowSub(NAV))?.startsWith('runaway? this turn has made 4 tool calls (limit 3)'));
    const shown = await notified('Nav fixer may be running away');
    assert.equal(shown.notify.body, 'this turn has made 4 tool calls (limit 3). Open it to check.');
  });

  test('with notifyNeeds off a session needing the user gives no notification', async () => {
    await driver.click('#btnSettings');
    await waitFor('the settings', () => page(`done(Boolean(document.getElementById('dlgSettings')?.open))`));
    await driver.click('#stab-notifications');
    await driver.click('#setNotifyNeeds');
    await waitFor('the setting stored', async () => (await driver.invoke('store_load')).value?.settings?.notifyNeeds === false);
    await driver.click('#dlgSettings [data-close]');
    const attentionBefore = (await asked('attention')).length;
    await event(DOCS, 'PermissionRequest', { tool_name: 'Bash', tool_input: { command: 'rm -rf build' } });
    await waitFor('the row needing the user', async () => (await rowSub(DOCS))?.includes('Claude needs your permission to use Bash'));
    await noMore('⚠ Docs writer needs you');
    assert.equal((await asked('attention')).length, attentionBefore);
  });

  test('a Stop without a transcript asks for the last reply once and warns of nothing', async () => {
    const before = (await asked('last_reply')).length;
    await event(DOCS, 'Stop', { transcript_path: '' });
    await waitFor('the finished turn', async () => (await rowSub(DOCS))?.includes('finished'));
    // The poll reports once it ends: with its entry stored, it asks no more.
    await waitFor('the entry of the finished turn', async () =>
      (await driver.invoke('kv_load', { name: 'activity' })).value?.items?.some((item) => item.text === 'Docs writer finished'),
    );
    assert.deepEqual((await asked('last_reply')).slice(before), [{ path: '' }]);
    assert.doesNotMatch(home.log(), /WARN .*last_reply/);
  });

  test('the commit view groups changes by session and the git view names the turn of a commit', async () => {
    await driver.click('#rail [data-pane="git"]');
    const repoRow = `#gitList .git-repo[data-path="${home.repo}"]`;
    await waitFor('the repository row', () => page(`const repo = document.querySelector(arguments[0]);
      if (repo && !repo.classList.contains('open')) repo.querySelector('.git-repo-head').click();
      done(Boolean(repo?.querySelector('[data-repo-act="commitwin"]')));`, [repoRow]), 30000);
    await page(`document.querySelector(arguments[0] + ' [data-repo-act="commitwin"]').click(); done(true);`, [repoRow]);
    const groups = await waitFor('the owner groups', () => page(`const heads = [...document.querySelectorAll('#cmLists .cm-group[data-group] .cm-group-head')];
      done(heads.length === 2 && heads.map((head) => [head.querySelector('.cm-session, span:not(.count)').textContent, [...head.parentElement.querySelectorAll('.cm-file')].map((file) => file.dataset.file)]))`));
    assert.deepEqual(groups, [['Nav fixer', ['a.txt']], ['Other changes', ['b.txt']]]);
    await page(`document.querySelector('#commitview [data-cm="log"], #commitview button[title^="Branches"]').click(); done(true);`);
    const origin = await waitFor('the origin line', () => page(`const line = document.querySelector('#gitview .gv-info .gv-origin');
      done(line && !line.textContent.startsWith('looking') && { text: line.querySelector('span').textContent, buttons: [...line.querySelectorAll('button')].map((b) => b.textContent) })`));
    assert.deepEqual(origin, { text: 'Made in session Nav fixer: make the nav sticky', buttons: ['Open session', 'Show that turn'] });
  });
});
