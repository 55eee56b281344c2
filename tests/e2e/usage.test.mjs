// The Usage pane in the real window: the figures, the 14-day chart, the workspaces, the costliest
// sessions and the models without a price, a redraw on "usage-update", and the daily budget.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tempHome, waitFor, startWindow } from './support.mjs';

const folderKey = (path) => path.replace(/[^A-Za-z0-9]/g, '-');
const PRICED = 'a1b2c3d4-0000-4000-8000-000000000001';
const UNPRICED = 'e5f6a7b8-0000-4000-8000-000000000002';

let serial = 0;
const reply = (model, input, output, cwd, at = Date.now() - 60_000) =>
  JSON.stringify({
    type: 'assistant',
    timestamp: new Date(at).toISOString(),
    cwd,
    message: { id: `msg_${++serial}`, role: 'assistant', model, content: [{ type: 'text', text: 'ok' }], usage: { input_tokens: input, output_tokens: output } },
  }) + '\n';

// Two sessions of one workspace: one on a priced model, listed under a name, one on a model
// without a price.
function usageHome() {
  const home = tempHome();
  const folder = join(home.root, 'shop');
  mkdirSync(folder);
  const projects = join(home.root, '.claude', 'projects', folderKey(folder));
  mkdirSync(projects, { recursive: true });
  const priced = join(projects, `${PRICED}.jsonl`);
  // 100,000 input and 10,000 output tokens of claude-opus-4-7: $0.50 + $0.25.
  writeFileSync(priced, reply('claude-opus-4-7', 100_000, 10_000, folder) + reply('claude-opus-4-7', 0, 0, folder, Date.now() - 3 * 86_400_000));
  writeFileSync(join(projects, `${UNPRICED}.jsonl`), reply('claude-sonnet-4-5', 5000, 500, folder));
  mkdirSync(home.data, { recursive: true, mode: 0o700 });
  const record = { id: PRICED, cwd: folder, name: 'Shop work', status: 'suspended', hasTranscript: true, lastEvent: Date.now(), createdAt: Date.now(), unread: 0 };
  writeFileSync(
    join(home.data, 'state.json'),
    JSON.stringify({ version: 1, roots: [folder], sessions: [record], activeId: null, settings: {}, ui: { panel: 'active' } }),
  );
  return { ...home, folder, priced };
}

describe('the Usage pane', { timeout: 180000 }, () => {
  const home = usageHome();
  let driver;

  const js = (body, args = []) => driver.run(body, args);
  const text = (css) => js(`done(document.querySelector(arguments[0])?.textContent.trim() ?? null)`, [css]);
  const texts = (css) => js(`done([...document.querySelectorAll(arguments[0])].map((el) => el.textContent.trim()))`, [css]);
  const settings = async () => (await driver.invoke('store_load')).value?.settings ?? {};
  // Types as the user does, then leaves the field (which is when a number field reports its change).
  async function enterBudget(value) {
    const id = await driver.element('#usageBudget');
    await driver.request('POST', `/session/${driver.session}/element/${id}/clear`, {});
    if (value) await driver.typeInto('#usageBudget', value);
    await driver.click('.usage-foot');
  }

  before(async () => {
    driver = await startWindow(home, { ready: '#rail [data-pane="usage"]' });
    await driver.click('#rail [data-pane="usage"]');
    await waitFor('the report', () => js(`done(Boolean(document.querySelector('#usageList .usage-figures')))`));
  });

  after(() => driver?.stop());

  test('shows the figures, the chart of 14 days, the workspace, the sessions and the unpriced model', async () => {
    await driver.screenshot('usage-pane');
    assert.deepEqual(await texts('#usageList .usage-figure .muted'), ['Today', '7 days', '30 days']);
    assert.deepEqual(await texts('#usageList .usage-figure .usage-value'), ['$0.75', '$0.75', '$0.75']);
    const heads = await texts('#usageList .list-head');
    assert.deepEqual(heads, ['Cost per day, last 14 days', 'By workspace, 30 days', 'Sessions, 30 days']);
    const tips = await texts('#usageList .usage-chart .chart-hit title');
    assert.equal(tips.length, 14);
    assert.match(tips[13], /: \$0\.75, 116k tokens$/);
    assert.match(tips[0], /: \$0, 0 tokens$/);
    assert.equal(await js(`done(document.querySelectorAll('#usageList .chart-bar').length)`), 1);
    assert.deepEqual(await texts('#usageList .usage-ws-name'), ['shop']);
    assert.deepEqual(await texts('#usageList .usage-session .row-title'), ['Shop work'], 'the session without a cost has no row');
    assert.equal(await text('#usageList .usage-session .row-sub'), '110k tokens, 2 replies, list price');
    assert.match(await text('#usageList .usage-foot'), /\(as of 2026-09-25\)\..* No price known for: claude-sonnet-4-5\.$/);
    assert.equal(await text('#panelActions [data-pa="refresh"]'), 'Refresh');
  });

  test('a usage-update while the pane is open redraws it', async () => {
    appendFileSync(home.priced, reply('claude-opus-4-7', 1_000_000, 0, home.folder));
    // A report from elsewhere makes the rescan find the new line, and the rescan tells the pages.
    assert.equal((await driver.invoke('usage_report', { days: 1 })).ok, true);
    await waitFor('the new figure', async () => (await text('#usageList .usage-figure .usage-value')) === '$5.75');
  });

  test('a budget of 12.3456 is stored as 12.35; 0 removes it', async () => {
    await enterBudget('12.3456');
    await waitFor('the stored budget', async () => (await settings()).dailyBudget === 12.35);
    assert.equal(await text('#usageList .usage-figure .muted'), 'Today of $12.35');
    assert.equal(await js(`done(document.getElementById('usageBudget').value)`), '12.35');
    await enterBudget('0');
    await waitFor('the budget removed', async () => !('dailyBudget' in (await settings())));
    assert.equal(await text('#usageList .usage-figure .muted'), 'Today');
  });

  test('a budget set in the settings shows in the open pane at once', async () => {
    await driver.click('#btnSettings');
    await driver.click('#stab-notifications');
    await js(`const field = document.getElementById('setBudget'); field.value = '9';
      field.dispatchEvent(new Event('change', { bubbles: true })); done(true);`);
    await waitFor('the new budget in the pane', async () => (await text('#usageList .usage-figure .muted')) === 'Today of $9.00');
    assert.equal(await js(`done(document.getElementById('usageBudget').value)`), '9');
  });
});
