// The side panel as a user meets it with past conversations on disk: All Sessions with earlier
// sessions, the Search pane resuming a hit, the plan button and the plan view, a session from History
// that may still run in a terminal, Alt+digit on the rail, and a dragged rail order that survives a
// restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { processGone, tempHome, waitFor, fakeClaudeBin, desktopBus, startWindow } from './support.mjs';

const folderKey = (path) => path.replace(/[^A-Za-z0-9]/g, '-');
const userLine = (text, cwd, at) => JSON.stringify({ type: 'user', message: { role: 'user', content: text }, cwd, timestamp: new Date(at).toISOString() });
const assistantLine = (parts, at) => JSON.stringify({ type: 'assistant', message: { role: 'assistant', content: parts }, timestamp: new Date(at).toISOString() });

const PLAN_ID = 'plan-session-0001';
const NEEDLE_ID = 'needle-session-0001';

// A workspace with five earlier conversations, one of them the only one that says "needle", and a
// listed session whose transcript ends in a plan that waits for review.
function listsHome() {
  const home = tempHome();
  const bin = fakeClaudeBin(home);
  const folder = join(home.root, 'proj');
  mkdirSync(folder);
  const projects = join(home.root, '.claude', 'projects', folderKey(folder));
  mkdirSync(projects, { recursive: true });
  const hourAgo = Date.now() - 3_600_000;
  const write = (id, lines, ageMs) => {
    const path = join(projects, `${id}.jsonl`);
    writeFileSync(path, lines.join('\n') + '\n');
    const when = (Date.now() - ageMs) / 1000;
    utimesSync(path, when, when);
  };
  write(NEEDLE_ID, [userLine('Please look for the needle in the haystack', folder, hourAgo)], 3_600_000);
  for (let i = 1; i <= 4; i++) write(`past-session-000${i}`, [userLine(`Earlier work number ${i}`, folder, hourAgo)], 7_200_000 + i * 60_000);
  write(
    PLAN_ID,
    [
      userLine('Plan the change', folder, hourAgo),
      assistantLine([{ type: 'tool_use', id: 'toolu_plan', name: 'ExitPlanMode', input: { plan: '# The plan\n\n1. Read the code\n2. Change it' } }], hourAgo),
    ],
    3_000_000,
  );
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const record = { id: PLAN_ID, cwd: folder, name: 'Plan work', status: 'suspended', hasTranscript: true, lastEvent: hourAgo, createdAt: hourAgo, unread: 0 };
  writeFileSync(join(home.data, 'state.json'), JSON.stringify({ version: 1, roots: [folder], sessions: [record], activeId: null, settings: {}, ui: {} }));
  const claudeRecord = join(home.root, 'claude-record.jsonl');
  home.env.PATH = `${bin}:/usr/bin:/bin`;
  home.env.FAKE_CLAUDE_RECORD = claudeRecord;
  const starts = () =>
    (existsSync(claudeRecord) ? readFileSync(claudeRecord, 'utf8').split('\n') : [])
      .flatMap((line) => {
        try {
          return [JSON.parse(line)];
        } catch {
          return [];
        }
      })
      .filter((line) => line.event === 'start');
  return { ...home, folder, projects, starts };
}

desktopBus();

describe('the side panel with past conversations', { timeout: 180000 }, () => {
  const home = listsHome();
  let driver;

  const page = (body, args) => driver.run(body, args);
  const visible = (css) => page(`const el = document.querySelector(arguments[0]); done(Boolean(el) && !el.closest('[hidden]'))`, [css]);
  const textOf = (css) => page(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [css]);
  const stored = async () => (await driver.invoke('store_load')).value;
  const railOrder = () => page(`done([...document.querySelectorAll('#rail [data-pane]')].map((b) => b.dataset.pane))`);

  async function start() {
    driver = await startWindow(home, { ready: '#btnNew' });
  }
  async function stop() {
    const pid = driver.browserPid();
    await driver.stop();
    await waitFor('the application gone', () => processGone(pid));
  }

  before(start);
  after(() => driver?.stop());

  test('All Sessions lists the earlier sessions under their workspace, three at first', async () => {
    await driver.click('#rail [data-pane="all"]');
    await waitFor('the past rows', () => page(`done(document.querySelectorAll('#pane-all .row[data-past]').length === 3)`));
    assert.equal(await textOf('#pane-all .grp-name'), 'proj');
    assert.equal(await textOf('#pane-all .list-head.earlier'), 'Earlier sessions · click to resume');
    assert.equal(await textOf('#pane-all .row[data-id] .row-name'), 'Plan work');
    assert.equal(await textOf('#pane-all .more'), 'Show 2 more');
    await driver.click('#pane-all .more');
    await waitFor('all five', () => page(`done(document.querySelectorAll('#pane-all .row[data-past]').length === 5)`));
    assert.equal(await textOf('#pane-all .more'), 'Show fewer');
    assert.equal(
      await page(`done(document.querySelector('#pane-all .row[data-past] .row-del').title)`),
      'Delete this session: its conversation goes to the trash',
    );
  });

  test('"needle" in the Search pane gives one card with the hit marked; a click resumes that session', async () => {
    await driver.click('#rail [data-pane="search"]');
    assert.equal(await page(`done(document.activeElement?.id)`), 'tsearch', 'the box has the keyboard');
    // The pane searches whenever typing pauses, as it may after "nee" on a loaded machine: the card
    // of "nee" shows until the search of the whole word answers.
    await driver.typeInto('#tsearch', 'nee');
    await waitFor('the hit of "nee"', async () => (await textOf('#searchList mark')) === 'nee');
    await driver.typeInto('#tsearch', 'dle');
    await waitFor('the hit of the whole word', async () => (await textOf('#searchList mark')) === 'needle');
    assert.equal(await page(`done(document.querySelectorAll('#searchList .search-card').length)`), 1);
    assert.match(await textOf('#searchList .search-card'), /proj · 1h · 1 match/);
    const before = home.starts().length;
    await driver.click('#searchList .search-card');
    const started = await waitFor('the resumed session', () => home.starts().slice(before)[0]);
    const at = started.argv.indexOf('--resume');
    assert.ok(at >= 0 && started.argv[at + 1] === NEEDLE_ID, started.argv.join(' '));
    // Its first events move its row in the lists: the next click must not land on a moving row.
    await waitFor('the resumed session idle', () => page(`done(Boolean(document.querySelector('#pane-all .row.st-idle[data-id="${NEEDLE_ID}"]')))`));
  });

  test('a plan waiting for review shows in the session bar and reads in full in the plan view', async () => {
    await driver.click('#rail [data-pane="all"]');
    await driver.click(`#pane-all .row[data-id="${PLAN_ID}"]`);
    // The click resumes it. The bar's buttons sit right-aligned and move while it starts: with its
    // status (from Claude's first hook event), with Close in place of Remove (once the console's start
    // is answered, which may come after that event) and with the plan button's own text. WebDriver
    // clicks at a point, so all three must have settled before the click.
    await waitFor('the plan session resumed', () => page(`done(Boolean(document.querySelector('#pane-all .row.st-idle[data-id="${PLAN_ID}"]')))`));
    await waitFor(
      'the plan button in a settled bar',
      async () =>
        (await visible('#bar #barState.st-idle')) && (await textOf('#btnClose')) === 'Close' && (await visible('#btnPlan')) && (await textOf('#btnPlan')) === 'Plan to review',
    );
    await driver.click('#btnPlan');
    await waitFor('the plan view', () => visible('#planview .plan-body'));
    assert.equal(await textOf('#planview .plan-waiting'), 'Claude is waiting for you to approve or change this plan in the console.');
    assert.equal(await textOf('#planview .plan-text h2'), 'The plan');
    assert.equal(await page(`done(document.querySelectorAll('#planview .plan-text ol li').length)`), 2);
    await driver.click('#planview [data-plan="back"]');
    await waitFor('the console again', async () => !(await visible('#planview .plan-body')));
  });

  test('a session from History that may still run in a terminal says "Adopt here" works, and it does', async () => {
    const RECENT_ID = 'recent-session-0001';
    writeFileSync(join(home.projects, `${RECENT_ID}.jsonl`), userLine('Just now in a terminal', home.folder, Date.now() - 60_000) + '\n');
    await driver.click('#btnHistory');
    await waitFor('the recent row', () => visible(`#histList .tb-hist-row[data-id="${RECENT_ID}"]`));
    await driver.click(`#histList .tb-hist-row[data-id="${RECENT_ID}"]`);
    // The notice may wrap anywhere: compared without white space.
    const squeezed = (text) => text.replace(/\s+/g, '');
    const screen = () => page(`done([...document.querySelectorAll('.tb-console:not([hidden]) .xterm-rows > div')].map((row) => row.textContent).join(''))`);
    const notice = await waitFor('the notice', async () => {
      const text = squeezed(await screen());
      return text.includes('inTallowbrook.') && text;
    });
    assert.ok(notice.includes(squeezed('Close it there first, then click "Adopt here" to continue it in Tallowbrook.')), notice);
    assert.equal(await textOf('#btnResume'), 'Adopt here');
    const before = home.starts().length;
    await driver.click('#btnResume');
    const started = await waitFor('the adopted session', () => home.starts().slice(before)[0]);
    const at = started.argv.indexOf('--resume');
    assert.ok(at >= 0 && started.argv[at + 1] === RECENT_ID, started.argv.join(' '));
  });

  test('Alt+3 opens the Git pane and a second Alt+3 folds the side panel', async () => {
    await driver.chord('\uE00A', '3');
    await waitFor('the Git pane', async () => (await visible('#pane-git')) && (await textOf('#panelTitle')) === 'Git');
    await driver.chord('\uE00A', '3');
    await waitFor('the folded panel', () => page(`done(document.getElementById('app').classList.contains('collapsed'))`));
    await driver.chord('\uE00A', '1');
    await waitFor('the Active pane', () => visible('#pane-active'));
  });

  test('a rail button dragged to the top stays there after a restart', async () => {
    const spots = await page(`const box = (key) => document.querySelector('#rail [data-pane="' + key + '"]').getBoundingClientRect();
      const s = box('search'), a = box('active');
      done({ x: Math.round(s.left + s.width / 2), y: Math.round(s.top + s.height / 2), top: Math.round(a.top + 2) });`);
    await driver.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', x: spots.x, y: spots.y, origin: 'viewport' },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerMove', x: spots.x, y: spots.y - 8, origin: 'viewport', duration: 50 },
          { type: 'pointerMove', x: spots.x, y: Math.round((spots.y + spots.top) / 2), origin: 'viewport', duration: 100 },
          { type: 'pointerMove', x: spots.x, y: spots.top, origin: 'viewport', duration: 100 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
    await waitFor('search on top', async () => (await railOrder())[0] === 'search');
    assert.equal(await visible('#pane-active'), true, 'the drag was no click');
    await waitFor('the order stored', async () => (await stored()).ui.order?.[0] === 'search');
    await stop();
    await start();
    assert.deepEqual((await railOrder()).slice(0, 3), ['search', 'active', 'all']);
    assert.equal(
      await page(`done(document.querySelector('#rail [data-pane="search"]').title)`),
      'Search (Alt+1)\nDrag to move it; right-click for more',
    );
  });
});
