// The Roadmaps and Activity panes in the real window: the card of a workspace's project, its
// details unfolded, "Open dashboard" handing the watchtower's address to the opener; the stored
// timeline with its rail badge, cleared by opening the pane.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { tempHome, waitFor, startWindow } from './support.mjs';

const PORT = 8765;

const ROADMAP = `project: app
updated: 2026-10-24
phases:
  - tasks:
      - {id: t1, title: Shipped, status: done, effort: 1}
      - {id: t2, title: Two, status: in_progress, effort: 0}
      - {id: t3, title: Three, status: in_progress, effort: 0}
      - {id: t4, title: Four, status: in_progress, effort: 0}
      - {id: t5, title: Five, status: in_progress, effort: 0}
      - {id: t6, title: Six, status: in_progress, effort: 0}
      - {id: t7, title: Next one, effort: 2}
`;

// Something answering on the watchtower's port, so the dashboard need not be started; a port that
// is taken already answers as well.
function portAnswering(port) {
  return new Promise((resolve) => {
    const server = createServer((socket) => socket.end());
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

describe('the Roadmaps and Activity panes', () => {
  const home = tempHome();
  const work = join(home.root, 'W');
  const app = join(work, 'app');
  const bin = join(home.root, 'bin');
  const opened = join(home.root, 'xdg-open-record.txt');
  const openedUrls = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  const today = Date.now();
  let driver;
  let watchtower;

  const js = (body, args = []) => driver.run(body, args);
  const text = (selector) => js(`done(document.querySelector(arguments[0])?.textContent ?? null)`, [selector]);
  const click = (selector) => js(`document.querySelector(arguments[0]).click(); done(true);`, [selector]);
  const badge = () => js(`const b = document.getElementById('badge-activity'); done(b.hidden ? '' : b.textContent)`);

  before(async () => {
    mkdirSync(join(app, 'vovidarevo'), { recursive: true });
    assert.equal(spawnSync('git', ['init', '-q'], { cwd: app, env: home.env }).status, 0);
    writeFileSync(join(app, 'roadmap.yaml'), ROADMAP);
    writeFileSync(join(app, 'vovidarevo', 'server.py'), `parser.add_argument("--port", type=int, default=${PORT})\n`);
    mkdirSync(bin, { recursive: true });
    writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
    chmodSync(join(bin, 'xdg-open'), 0o755);
    home.env.PATH = `${bin}:/usr/bin:/bin`;
    mkdirSync(home.data, { recursive: true, mode: 0o700 });
    writeFileSync(
      join(home.data, 'state.json'),
      JSON.stringify({ version: 1, roots: [work], sessions: [], activeId: null, settings: {}, ui: { panel: 'active' } }),
    );
    const items = [
      { t: today - 1000, kind: 'needs', text: 'app needs you', cwd: app },
      { t: today - 2000, kind: 'git', text: 'push app: done', cwd: app },
      { t: today - 3000, kind: 'done', text: 'Build finished', cwd: app },
    ];
    writeFileSync(join(home.data, 'activity.json'), JSON.stringify({ items, seenAt: today - 2500 }));
    watchtower = await portAnswering(PORT);
    driver = await startWindow(home, { ready: '#rail [data-pane="roadmaps"]' });
  });

  after(async () => {
    await driver?.stop();
    watchtower?.close();
  });

  test('the card of the project, unfolded, and its dashboard opened', async () => {
    await click('#rail [data-pane="roadmaps"]');
    const head = await waitFor('the card of app', () =>
      js(`const head = document.querySelector('#roadmapList .rm-head');
          done(head && { name: head.querySelector('.rm-name').textContent, pct: head.querySelector('.rm-pct').textContent,
                         expanded: head.getAttribute('aria-expanded'), title: head.title })`),
    );
    assert.deepEqual(head, { name: 'app', pct: '33%', expanded: 'false', title: `Show the details - ${app}` });
    assert.equal(await text('#panelActions [data-pa="roadmaps-reload"]'), '⟳');
    assert.equal(await js(`done(document.querySelector('#roadmapList .rm-bar').title)`), '33.3% done (declared), 0% in progress');

    await js(`document.querySelector('#roadmapList .rm-head').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); done(true);`);
    const details = await waitFor('the details', () =>
      js(`const body = document.querySelector('#roadmapList .rm-body');
          const section = (s) => [s.querySelector('.rm-heading').textContent, ...[...s.querySelectorAll('li')].map((li) => li.textContent), s.querySelector('.rm-more')?.textContent ?? ''];
          done(body && { items: [...body.querySelectorAll('.rm-section')].map(section),
                         stats: body.querySelector('.rm-stats').textContent })`),
    );
    assert.equal(details.stats, '7 tasks · 5 in progress · 0 blocked · updated 2026-10-24');
    assert.deepEqual(details.items, [
      ['In progress', 't2 Two', 't3 Three', 't4 Four', '+ 2 more - open the dashboard'],
      ['Next up', 't7 Next one', ''],
    ]);

    await click('#roadmapList [data-dashboard]');
    await waitFor('the opener', () => openedUrls().length > 0);
    assert.deepEqual(openedUrls(), [`http://127.0.0.1:${PORT}`]);
    await waitFor('the note', async () => (await text('#roadmapList .rm-note')) === `http://127.0.0.1:${PORT}`);
    await driver.screenshot('roadmaps-pane');
  });

  test('the stored timeline raises the badge for unseen entries; opening the pane clears it', async () => {
    assert.equal(await badge(), '1', 'the newer "needs" counts, the newer "git" does not');
    await click('#rail [data-pane="activity"]');
    const rows = await waitFor('the entries', () =>
      js(`const rows = [...document.querySelectorAll('#activityList .act')];
          done(rows.length && { day: document.querySelector('#activityList .act-day').textContent,
                                rows: rows.map((r) => [r.querySelector('.act-text').textContent, r.querySelector('.act-where')?.textContent ?? '', r.classList.contains('new')])})`),
    );
    assert.equal(rows.day, 'Today');
    assert.deepEqual(rows.rows, [
      ['app needs you', '', true],
      ['push app: done', '', true],
      ['Build finished', 'app', false],
    ]);
    assert.equal(await badge(), '');
    await driver.screenshot('activity-pane');
    const stored = await waitFor('the stored opening', () => {
      const value = JSON.parse(readFileSync(join(home.data, 'activity.json'), 'utf8'));
      return value.seenAt > today && value;
    });
    assert.equal(stored.items.length, 3);
    await click('#panelActions [data-pa="activity-clear"]');
    assert.equal(await text('#activityList .list-empty div'), 'Nothing yet.');
  });
});
