import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chartGeometry, chartSvg as chartFragment } from '../../../../web/desktop/usage/chart.js';
import { budgetFromInput, chartDays, figures, footnote, sessionRows, workspaceRows } from '../../../../web/desktop/usage/model.js';

const chartSvg = (days) => String(chartFragment(days));
const day = (date, cost, input = 0) => ({ day: date, cost, tokens: { input, output: 0, cache_read: 0, cache_write: 0 } });

test('the chart: one day fills the width, bars scale to the highest, a tiny cost still shows, none gets no bar', () => {
  const one = chartGeometry([day('2026-12-16', 3)]);
  assert.equal(one.slots.length, 1);
  assert.deepEqual(one.slots[0].bar, { x: 0, y: 14, width: 280, height: 60, radius: 2 });

  const three = chartGeometry([day('2026-12-14', 4), day('2026-12-15', 0.0001), day('2026-12-16', 0)]);
  const slot = (280 - 2 * 2) / 3;
  assert.equal(three.slot, slot);
  assert.deepEqual(three.slots.map((s) => s.x), [0, slot + 2, 2 * (slot + 2)]);
  assert.equal(three.slots[0].bar.height, 60);
  assert.equal(three.slots[1].bar.height, 2, 'at least 2 units');
  assert.equal(three.slots[1].bar.y, 72, 'standing on the axis');
  assert.equal(three.slots[2].bar, null);

  // A highest cost below one cent counts as one cent: bars stay in proportion to it.
  assert.equal(chartGeometry([day('2026-12-16', 0.005)]).slots[0].bar.height, 30);
  // Thin slots round their corners by half their width.
  assert.equal(chartGeometry(Array.from({ length: 100 }, (_, i) => day(`d${i}`, 1))).slots[0].bar.radius, (280 - 198) / 100 / 2);
});

test('the chart text: a tooltip per day, the highest top left, "today" bottom right, texts escaped', () => {
  const svg = chartSvg([day('2026-12-15', 1234.5, 1500), day('2026-12-16', 0)]);
  assert.match(svg, /viewBox="0 0 280 92"/);
  assert.match(svg, /aria-label="Cost per day, highest \$1,235"/);
  assert.equal((svg.match(/<title>/g) ?? []).length, 2);
  assert.match(svg, /<title>[^<]*: \$1,235, 2k tokens<\/title>/);
  assert.match(svg, /<title>[^<]*: \$0, 0 tokens<\/title>/);
  assert.match(svg, /y="88" text-anchor="end">today</);
  assert.match(svg, /y1="74.5"/);
  assert.doesNotMatch(chartSvg([{ day: '<b>', cost: 1 }]), /<b>/);
});

test('the figures name the budget and mark a day that reached it', () => {
  const report = { today: 5, week: 12.5, month: 140 };
  assert.deepEqual(figures(report, undefined), [
    { label: 'Today', value: '$5.00', over: false },
    { label: '7 days', value: '$12.50', over: false },
    { label: '30 days', value: '$140', over: false },
  ]);
  assert.deepEqual(figures(report, 5)[0], { label: 'Today of $5.00', value: '$5.00', over: true });
  assert.equal(figures(report, 5.01)[0].over, false);
  assert.equal(chartDays({ days: Array.from({ length: 30 }, (_, i) => day(`d${i}`, i)) })[0].day, 'd16');
});

test('workspaces: sessions summed under their root, else their folder, else "(unknown folder)", highest first', () => {
  const roots = ['/home/u/app'];
  const rootOf = (path) => roots.find((root) => path === root || path.startsWith(`${root}/`)) ?? path;
  const rows = workspaceRows(
    [
      { cwd: '/home/u/app/web', cost: 2, tokens: { input: 1000 } },
      { cwd: '/home/u/app', cost: 1, tokens: { output: 500 } },
      { cwd: '/srv/tool', cost: 30 },
      { cwd: '', cost: 0 },
    ],
    rootOf,
  );
  assert.deepEqual(
    rows.map((row) => [row.name, row.title, row.cost, row.tokens, row.percent]),
    [
      ['tool', '/srv/tool', '$30.00', '0', 100],
      ['app', '/home/u/app', '$3.00', '2k', 10],
      ['(unknown folder)', '', '$0', '0', 2],
    ],
  );
  assert.deepEqual(workspaceRows([], rootOf), []);
});

test('session rows: the first 12 with a cost, titled by name or folder and id, with agents and list price', () => {
  const sessions = [
    { session: 'aaaaaaaa-1111', cwd: '/home/u/app', cost: 4, messages: 7, tokens: { input: 12000 }, agents: 2, agent_tokens: { input: 3000 }, agent_cost: 0.5, estimated: true },
    { session: 'bbbbbbbb-2222', cwd: '', cost: 1, messages: 1, tokens: {}, agents: 0 },
    { session: 'free', cwd: '/x', cost: 0, messages: 3 },
    ...Array.from({ length: 20 }, (_, i) => ({ session: `s${i}`, cwd: '/x', cost: 0.5, messages: 1 })),
  ];
  const rows = sessionRows(sessions, (id) => (id === 's0' ? 'Named one' : null));
  assert.equal(rows.length, 12);
  assert.ok(!rows.some((row) => row.id === 'free'));
  assert.deepEqual(rows[0], {
    id: 'aaaaaaaa-1111',
    name: 'app aaaaaaaa',
    sub: '12k tokens, 7 replies, 2 agents, list price',
    cost: '$4.00',
    title: '/home/u/app\nIncludes its 2 agents: 3k tokens, $0.50',
    row: sessions[0],
  });
  assert.equal(rows[1].name, 'session bbbbbbbb');
  assert.equal(rows[1].sub, '0 tokens, 1 replies');
  assert.equal(rows[2].name, 'Named one');
});

test('the budget as typed: rounded to cents, nothing for 0, empty or not a number', () => {
  const cases = [['12.3456', 12.35], ['7.456', 7.46], ['5', 5], ['0', null], ['', null], ['-3', null], ['abc', null], ['0.001', null]];
  for (const [text, budget] of cases) assert.equal(budgetFromInput(text), budget, text);
});

test('the footnote names the price date and the models without a price', () => {
  assert.match(footnote({ prices_as_of: '2026-09-25', unknown_models: [] }), /\(as of 2026-09-25\)\. .* through the API\.$/);
  assert.match(footnote({ prices_as_of: '2026-09-25', unknown_models: ['claude-sonnet-4-5', 'x-1'] }), / No price known for: claude-sonnet-4-5, x-1\.$/);
});
