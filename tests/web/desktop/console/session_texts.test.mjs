import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ageText } from '../../../../web/desktop/core/places.js';
import { historyGroups, emptyHistoryText, deleteSessionText, pastRecordFields } from '../../../../web/desktop/sessions/history_model.js';
import { templateSummary, templateNameProposal, chipFolder } from '../../../../web/desktop/core/templates_model.js';
import { drawerContent, agentDuration, turnDuration } from '../../../../web/desktop/console/drawer_model.js';

const short = (path) => path.split('/').filter(Boolean).pop() ?? path;
const NOW = 10_000_000_000;

test('ages round down to whole units', () => {
  const cases = [[59_999, 'now'], [60_000, '1m'], [3_599_999, '59m'], [3_600_000, '1h'], [86_399_999, '23h'], [2 * 86_400_000, '2d']];
  for (const [ago, text] of cases) assert.equal(ageText(NOW - ago, NOW), text);
});

test('history rows are filtered and grouped by workspace in order of appearance', () => {
  const rows = [
    { id: 'a', cwd: '/w/app/src', title: 'Fix nav', first_prompt: 'Fix nav', modified_ms: NOW - 120_000 },
    { id: 'b', cwd: '/w/lib', title: '', first_prompt: 'add tests', modified_ms: NOW - 7_200_000 },
    { id: 'c', cwd: '/w/app', title: 'Docs', first_prompt: 'write the docs', modified_ms: NOW },
  ];
  const rootOf = (path) => (path.startsWith('/w/app') ? '/w/app' : path);
  const groups = historyGroups(rows, { rootOf, listed: new Set(['c']), now: NOW });
  assert.deepEqual(groups.map((g) => g.root), ['/w/app', '/w/lib']);
  assert.deepEqual(groups[0].rows, [
    { id: 'a', title: 'Fix nav', sub: 'src', age: '2m', action: 'Resume' },
    { id: 'c', title: 'Docs', sub: 'write the docs', age: 'now', action: 'Open' },
  ]);
  assert.equal(groups[1].rows[0].title, '(untitled)');
  assert.deepEqual(historyGroups(rows, { filter: ' DOCS ', rootOf, now: NOW }).flatMap((g) => g.rows.map((r) => r.id)), ['c']);
  assert.deepEqual(historyGroups(rows, { filter: '/w/lib', rootOf, now: NOW })[0].rows[0].id, 'b');
  assert.equal(emptyHistoryText('x'), 'No past sessions match.');
  assert.equal(emptyHistoryText(''), 'No past sessions found in ~/.claude/projects.');
  // A listing that failed never claims that there are none.
  assert.equal(emptyHistoryText('', { missing: true, text: 'Command past_sessions not found' }), 'Past sessions cannot be listed in this build yet.');
  assert.equal(emptyHistoryText('x', { missing: false, text: 'projects: permission denied' }), 'Could not list the past sessions: projects: permission denied');
});

test('a past session modified two minutes ago opens as external, one an hour ago sleeps to be resumed', () => {
  assert.deepEqual(pastRecordFields({ cwd: '/w', title: 'T', modified_ms: NOW - 120_000 }, NOW), {
    cwd: '/w', autoTitle: 'T', hasTranscript: true, lastEvent: NOW - 120_000,
    external: true, status: 'idle', lastMsg: 'may be open in a terminal',
  });
  assert.equal(pastRecordFields({ cwd: '/w', title: 'x'.repeat(90), modified_ms: NOW - 3_600_000 }, NOW).status, 'suspended');
  assert.equal(pastRecordFields({ cwd: '/w', title: 'x'.repeat(90), modified_ms: 0 }, NOW).autoTitle.length, 80);
});

test('the delete question names what happens to a running or recent session', () => {
  assert.equal(
    deleteSessionText({ name: 'Nav', runningHere: true, mayBeOpen: true }),
    '"Nav" leaves Tallowbrook and its conversation is moved to the trash. It can no longer be resumed - unless you restore it from the trash.' +
      ' Its console is running here and is ended first.' +
      ' It was active in the last few minutes and may still be open in a terminal - close it there first.',
  );
});

test('template summaries and the proposed template name', () => {
  assert.equal(templateSummary({ folder: '/w/app', mode: 'plan', model: 'opus', tries: 3, worktree: true }, short), 'app, plan mode, opus, 3 tries');
  assert.equal(templateSummary({ folder: '/w/app', mode: '', model: '', tries: 1, worktree: true }, short), 'app, worktree');
  assert.equal(templateSummary({ folder: '/w/app', mode: 'default', model: '', tries: 1, worktree: false }, short), 'app');
  assert.equal(templateNameProposal({ selected: null, name: '', prompt: '\n  Review the PR \nnow', folder: '/w/app' }, short), 'Review the PR');
  assert.equal(templateNameProposal({ selected: null, name: '', prompt: '', folder: '/w/app/' }, short), 'app');
  assert.equal(chipFolder('/w/', 'app'), '/w/app');
});

test('drawer texts: no session, no digest, nothing yet', () => {
  assert.match(drawerContent({ session: null }).message, /^Open a session/);
  assert.equal(drawerContent({ session: { cwd: '/w' }, digest: null }).message, 'Reading the session...');
  assert.match(drawerContent({ session: { cwd: '/w' }, digest: { tasks: [], agents: [], walk: null, images: 0 } }).message, /^Nothing to show yet/);
});

test('drawer sections from a digest', () => {
  const digest = {
    tasks: [
      { subject: 'Plan', status: 'completed' },
      { subject: 'Build', status: 'in_progress', active: 'Building the thing' },
      { subject: 'Ship', status: 'pending' },
    ],
    agents: [{ description: 'Explore', kind: 'Explore', status: 'completed', started_ms: 1_000, ended_ms: 101_000 }],
    walk: {
      prompt: 'go', started_ms: NOW - 30_000, ended_ms: NOW - 1_000, tool_calls: 1, tests_run: 2, tests_failed: 0,
      files: [{ path: '/w/src/a.ts', edits: 3, created: false }, { path: '/w/b.md', edits: 1, created: true }],
      commands: [{ command: 'npm test', ok: true, pending: false }], summary: 'Done.',
    },
    images: 2,
  };
  const { sections } = drawerContent({ session: { cwd: '/w' }, digest, working: false, now: NOW });
  assert.deepEqual(sections.map((s) => s.title), ['Tasks', 'Subagents', 'Last turn', 'Images']);
  assert.equal(sections[0].head, '1 of 3 done');
  assert.equal(sections[0].items[1].text, 'Building the thing');
  assert.deepEqual(sections[1].items[0], { text: 'Explore', detail: 'Explore, completed, 2m', running: false });
  assert.equal(sections[2].head, '29s · 1 tool call');
  assert.equal(sections[2].tests, '2 test runs, all passed');
  assert.deepEqual(sections[2].files.map((f) => [f.mark, f.name, f.folder, f.edits]), [['M', 'a.ts', 'src', '3 edits'], ['A', 'b.md', '', '']]);
  assert.equal(sections[2].summary, 'Done.');
  assert.equal(sections[3].head, '2 from tools');
  const working = drawerContent({ session: { cwd: '/w' }, digest, working: true, now: NOW }).sections[2];
  assert.equal(working.title, 'This turn so far');
  assert.equal(working.summary, '');
  assert.equal(agentDuration(0, 500), '1s');
  assert.equal(turnDuration(0, 150_000), '3 min');
});
