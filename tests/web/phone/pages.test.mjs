import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseRoute, routeHash } from '../../../web/phone/routes.js';
import { ListState, activeView, allView, listItems, notesPrompt, rowLines } from '../../../web/phone/sessions/model.js';
import { CHOOSE_EACH, answersFrom, askButtons, toggleChoice } from '../../../web/phone/session/ask_model.js';
import { bubbleText, messageToSend, pendingShown, scaledSize } from '../../../web/phone/session/compose_model.js';
import { consoleScale, fitSize } from '../../../web/phone/session/console_model.js';
import { fileGroups, pushQuestion, stagedState, stateLine } from '../../../web/phone/git_model.js';
import { guessPhoneName, notificationTrouble, pushNotice } from '../../../web/phone/device.js';
import { dayAndTime, duration, money, shortName } from '../../../web/shared/model.js';

test('routes', () => {
  const cases = [
    ['', { page: 'sessions' }],
    ['#/', { page: 'sessions' }],
    ['#/nowhere', { page: 'sessions' }],
    ['#pair=ABCDE%20FGHJK', { page: 'pair', code: 'ABCDE FGHJK' }],
    ['#/s/abc', { page: 'session', id: 'abc', tab: 'chat' }],
    ['#/s/abc/console', { page: 'session', id: 'abc', tab: 'console' }],
    ['#/s/abc/changes/t1/2', { page: 'turn-diff', id: 'abc', turn: 't1', file: 2 }],
    ['#/git/%2Fhome%2Fu%2Fapp/0', { page: 'repo-diff', repo: '/home/u/app', file: 0 }],
    ['#/jobs/j1', { page: 'job', id: 'j1' }],
    ['#/more/doc/%2Fhome%2Fu/guide%2Fa.md', { page: 'doc', root: '/home/u', path: 'guide/a.md' }],
    ['#/more/usage', { page: 'usage' }],
    ['#/new', { page: 'new' }],
  ];
  for (const [hash, route] of cases) assert.deepEqual(parseRoute(hash), route, hash);
  assert.deepEqual(parseRoute(routeHash('more', 'doc', '/r', 'a b/c.md')), { page: 'doc', root: '/r', path: 'a b/c.md' });
});

const row = (id, fields) => ({ id, name: id, status: 'idle', ws: 'W', folder: 'f', running: true, pinned: false, at: 0, ...fields });

test('sessions: the active groups and the sentences for none, earlier ones five at a time', () => {
  const rows = [row('a', { status: 'needs', at: 1 }), row('b', { status: 'working', at: 5 }), row('c', { status: 'starting', at: 9, pinned: true }), row('d', { status: 'exited', running: false })];
  assert.deepEqual(activeView(rows, [], '').groups.map((g) => [g.title, g.rows.map((r) => r.id)]), [['Needs you', ['a']], ['Working', ['c', 'b']]]);
  assert.deepEqual(activeView([], [], ''), { empty: 'No sessions yet. Start one on the computer.' });
  assert.deepEqual(activeView([rows[3]], [], ''), { empty: 'No session is running on the computer. All shows the earlier ones.' });
  assert.deepEqual(activeView(rows, [], 'zzz'), { empty: 'No running session matches.' });
  const earlier = Array.from({ length: 12 }, (_, i) => row(`p${i}`, { earlier: true, running: false, status: 'suspended', at: i }));
  const [group] = allView([rows[0]], earlier, '').groups;
  assert.equal(group.earlier.length, 5);
  assert.equal(group.more, 'Show 7 more');
  assert.equal(allView([rows[0]], earlier, '', new Set(['W'])).groups[0].more, 'Show fewer');
  assert.equal(allView([rows[0]], earlier, 'p1').groups[0].more, '', 'all when searching');
  assert.deepEqual(rowLines(row('n', { status: 'needs', msg: 'm' }), 0).main, 'm');
  assert.deepEqual(rowLines(row('n', { status: 'needs' }), 0).main, 'needs your input');
  assert.equal(rowLines(row('x', { status: 'exited', running: false }), 0).right, 'ended');
});

test('sessions: the list top to bottom, the groups opened, the notifications prompt', () => {
  const rows = [row('a', { status: 'needs', ws: 'W' }), row('b', { ws: '' })];
  const earlier = Array.from({ length: 6 }, (_, i) => row(`p${i}`, { earlier: true, running: false, status: 'suspended', at: i, ws: 'W' }));
  const state = new ListState();
  const items = (all) => listItems({ all, rows, earlier, query: state.query, opened: state.opened }).map((item) => item.row?.id ?? `${item.kind}:${item.text}`);
  assert.deepEqual(items(false), ['heading:Needs you', 'a', 'heading:Ready', 'b']);
  assert.deepEqual(items(true), ['heading:Other', 'b', 'heading:W', 'a', 'subheading:Earlier sessions', 'p5', 'p4', 'p3', 'p2', 'p1', 'more:Show 1 more']);
  state.toggleGroup('W');
  assert.equal(items(true).filter((id) => id.startsWith('p')).length, 6);
  state.toggleGroup('W');
  assert.equal(items(true).filter((id) => id.startsWith('p')).length, 5);
  state.toggleSearch();
  state.query = 'zzz';
  assert.deepEqual(items(false), ['empty:No running session matches.']);
  assert.equal(state.toggleSearch(), false);
  assert.equal(state.query, '', 'closing the search forgets it');

  const phone = { notified: false };
  const base = { phone, on: true, later: false, dismissed: false, trouble: '', apple: false };
  const cases = [
    [{}, { kind: 'offer' }],
    [{ phone: { notified: true } }, null],
    [{ phone: null }, null],
    [{ later: true }, null],
    [{ on: false }, null],
    [{ trouble: 'add it to the Home Screen', apple: true }, { kind: 'step', text: 'add it to the Home Screen' }],
    [{ trouble: 'cannot' }, null],
  ];
  for (const [input, prompt] of cases) assert.deepEqual(notesPrompt({ ...base, ...input }), prompt, JSON.stringify(input));
});

test('ask cards: buttons by kind, level and cut; the answers of several questions', () => {
  const cases = [
    [{ kind: 'permission', always: true }, 'reply', ['allow', 'always', 'no']],
    [{ kind: 'permission', always: true, cut: true }, 'full', ['no']],
    [{ kind: 'permission' }, 'view', []],
    [{ kind: 'plan', cut: true }, 'reply', ['keep']],
    [{ kind: 'question', cut: true }, 'reply', []],
  ];
  for (const [ask, level, buttons] of cases) assert.deepEqual(askButtons(ask, level), buttons, JSON.stringify([ask, level]));
  const ask = { kind: 'question', questions: [{ question: 'Q1', multiSelect: true }, { question: 'Q2', multiSelect: false }] };
  let chosen = toggleChoice(new Map(), ask.questions[0], 'a');
  chosen = toggleChoice(chosen, ask.questions[0], 'b');
  assert.deepEqual(answersFrom(ask, chosen), { error: CHOOSE_EACH });
  chosen = toggleChoice(chosen, ask.questions[1], 'x');
  chosen = toggleChoice(chosen, ask.questions[1], 'y');
  assert.deepEqual(answersFrom(ask, chosen), { answers: { Q1: 'a, b', Q2: 'y' } });
});

test('compose: the photo lines, the bubble, the pending bubble, photo and console sizes', () => {
  assert.equal(messageToSend('  ', []), '');
  assert.equal(messageToSend(' hi ', ['/p.jpg']), 'hi\n\n[Photo from my phone, on this computer at: /p.jpg]');
  assert.equal(bubbleText('', 2), '2 photos');
  assert.equal(bubbleText('', 1), '1 photo');
  const pending = { session: 's', at: 100000 };
  assert.equal(pendingShown(pending, 's', [{ who: 'you', ms: 94000 }], 101000), true);
  assert.equal(pendingShown(pending, 's', [{ who: 'you', ms: 95000 }], 101000), false);
  assert.equal(pendingShown(pending, 's', [], 130000), false);
  assert.deepEqual(scaledSize(4000, 3000, 1600), { width: 1600, height: 1200 });
  assert.deepEqual(scaledSize(800, 600, 1600), { width: 800, height: 600 }, 'never enlarged');
  assert.deepEqual(scaledSize(1000, 3000, 120), { width: 40, height: 120 });
  assert.equal(consoleScale(390, 748), (390 - 16) / 748);
  assert.equal(consoleScale(1000, 500), 1);
  assert.deepEqual(fitSize(390, 600, 7, 14), { cols: 53, rows: 41 });
  assert.deepEqual(fitSize(100, 100, 7, 14), { cols: 20, rows: 8 });
});

test('repositories: state lines, push question, file groups and ticks', () => {
  assert.equal(stateLine({ has_remote: false, changes: 0 }), 'no remote · clean');
  assert.equal(stateLine({ has_remote: true, upstream: null, changes: 2 }), 'not published · 2 changed');
  assert.equal(stateLine({ has_remote: true, upstream: 'o/m', ahead: 1, behind: 2, changes: 0 }), '1 to push, 2 behind · clean');
  assert.equal(pushQuestion(1, 'origin/main'), 'Push 1 commit to origin/main?');
  assert.equal(pushQuestion(3, null), 'Push 3 commits to the remote?');
  const files = [{ path: 'n', staged: '', unstaged: '?' }, { path: 'c', staged: 'U', unstaged: 'U', conflict: true }, { path: 'm', staged: 'M', unstaged: 'M' }];
  assert.deepEqual(fileGroups(files).map((g) => g.files.map((f) => f.path)), [['c'], ['m'], ['n']]);
  assert.deepEqual(files.map(stagedState), ['none', 'part', 'part']);
  assert.equal(stagedState({ staged: 'A', unstaged: '' }), 'all');
});

test('times, durations and money', () => {
  const now = new Date(2026, 5, 10, 12, 0).getTime();
  const at = (d, h, m) => new Date(2026, 5, d, h, m).getTime();
  assert.equal(dayAndTime(at(10, 9, 5), now), 'today 09:05');
  assert.equal(dayAndTime(at(9, 23, 0), now), 'yesterday 23:00');
  assert.equal(dayAndTime(at(11, 7, 0), now), 'tomorrow 07:00');
  assert.equal(dayAndTime(at(7, 7, 0), now), 'Sunday 07:00');
  assert.equal(dayAndTime(at(1, 7, 0), now), '1 Jun 07:00');
  assert.deepEqual([89000, 90000, 3599000, 3 * 3600000 + 5 * 60000].map(duration), ['89 s', '2 min', '60 min', '3 h 5 min']);
  assert.deepEqual([0, 99.994, 100, 1234.5].map(money), ['$0.00', '$99.99', '$100', '$1235']);
  assert.equal(shortName('/home/u/app//'), 'app');
});

test('the phone: its name from the agent, the notification support test, push notices', () => {
  const cases = [
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', 'Pixel 8'],
    ['Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36', 'Android phone'],
    ['Mozilla/5.0 (Linux; Android 13; SM-S911B Build/TP1A) AppleWebKit', 'SM-S911B'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'iPhone'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 'iPad'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Phone'],
  ];
  for (const [agent, name] of cases) assert.equal(guessPhoneName(agent), name, agent);
  const all = { serviceWorker: true, push: true, notification: true, agent: '', secure: true };
  assert.equal(notificationTrouble(all), '');
  assert.match(notificationTrouble({ ...all, push: false, agent: 'iPhone' }), /^On an iPhone, add this page to the Home Screen/);
  assert.equal(notificationTrouble({ ...all, push: false }), 'This browser cannot show notifications for a page that is closed.');
  assert.equal(notificationTrouble({ ...all, push: false, secure: false }), 'Notifications need the https address of your computer.');
  assert.deepEqual(pushNotice(JSON.stringify({ t: 'Done', b: 'x', s: 'j1', k: 'job' })).options.data.target, '#/jobs/j1');
  assert.deepEqual(pushNotice(JSON.stringify({ s: 'abc' })).options.data.target, '#/s/abc');
  const plain = pushNotice('not json');
  assert.deepEqual([plain.title, plain.options.body, plain.options.tag, plain.options.data.target], ['Tallowbrook', '', 'tallowbrook', '#/']);
});

test('jobs: the dot and the lines of a job', async () => {
  const { jobDot, nextLine, runLine } = await import('../../../web/phone/jobs_model.js');
  const now = new Date(2026, 5, 10, 12, 0).getTime();
  const last = { started_ms: new Date(2026, 5, 10, 9, 0).getTime(), status: 'attention', summary: 'Two tests fail' };
  const cases = [
    [{ running: true, enabled: true }, 'working', 'running now'],
    [{ error: 'the folder is gone', enabled: true, last }, 'needs', 'the folder is gone'],
    [{ enabled: true, last }, 'needs', 'today 09:00 · wants your attention · Two tests fail'],
    [{ enabled: true, last: { ...last, status: 'ok', summary: '' } }, 'done', 'today 09:00 · done'],
    [{ enabled: true }, 'idle', 'has not run yet'],
    [{ enabled: false }, 'idle', 'switched off'],
  ];
  for (const [job, dot, line] of cases) {
    assert.equal(jobDot(job), dot, JSON.stringify(job));
    assert.equal(runLine(job, now), line, JSON.stringify(job));
  }
  assert.equal(nextLine({ enabled: true, next_ms: new Date(2026, 5, 11, 9, 0).getTime() }, now), 'next tomorrow 09:00');
  assert.equal(nextLine({ enabled: true, schedule: 'every day at 09:00' }, now), 'every day at 09:00');
  assert.equal(nextLine({ enabled: false, next_ms: 1 }, now), 'switched off');
});

test('a revert or restore says how many files were put back and which were left alone', async () => {
  const { restoreText } = await import('../../../web/phone/view_changes.js');
  // The computer's answer: {reverted: the paths put back, skipped: [path, why] pairs}.
  const cases = [
    [{ reverted: ['a.txt'], skipped: [] }, '1 file put back.'],
    [{ reverted: ['a.txt', 'b.txt'], skipped: [] }, '2 files put back.'],
    [{ reverted: [], skipped: [['a.txt', 'changed again since'], ['b.txt', 'gone']] }, '0 files put back. Left alone: a.txt (changed again since), b.txt (gone).'],
  ];
  for (const [answer, text] of cases) assert.equal(restoreText(answer), text, JSON.stringify(answer));
});
