import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../web/shared/model.js';
import { readPageState, reconcileRunning, pageDocument } from '../../../web/desktop/core/state.js';
import { createViewSwitcher } from '../../../web/desktop/core/views.js';
import { rootOf, isAtOrInside, shortName } from '../../../web/desktop/core/paths.js';
import { seedRoots } from '../../../web/desktop/core/workspaces.js';
import { summaryParts, trayText, windowTitle, activeBadge } from '../../../web/desktop/core/summary.js';
import { consoleFontList } from '../../../web/desktop/core/theme.js';

beforeEach(() => setPlatform('linux'));

test('nothing stored is a first run with the default settings and layout', () => {
  for (const stored of [null, undefined]) {
    const state = readPageState(stored);
    assert.equal(state.firstRun, true);
    assert.deepEqual(state.settings, { notifyDone: false, notifyNeeds: true });
    assert.deepEqual(state.ui, { panel: 'active', collapsed: false, width: 300, gitNewestFirst: true });
  }
});

test('a stored document of another version is ignored; version 1 merges over the defaults', () => {
  const other = readPageState({ version: 2, roots: ['/a'], sessions: [{ id: 'x' }] });
  assert.deepEqual([other.firstRun, other.roots, other.sessions], [false, [], []]);
  const state = readPageState({
    version: 1,
    roots: ['/a', 7, ''],
    sessions: [{ id: 'x', status: 'idle' }, { id: 'x' }, { name: 'no id' }, 'junk'],
    activeId: 'x',
    settings: { notifyDone: true, theme: 'dracula' },
    ui: { width: 420 },
  });
  assert.deepEqual(state.roots, ['/a']);
  assert.deepEqual(state.sessions, [{ id: 'x', status: 'idle' }]);
  assert.deepEqual(state.settings, { notifyDone: true, notifyNeeds: true, theme: 'dracula' });
  assert.equal(state.ui.width, 420);
  assert.equal(state.ui.panel, 'active');
});

test('after a reload running consoles keep their status, the rest is not running', () => {
  const sessions = [
    { id: 'working', status: 'working' },
    { id: 'ended', status: 'exited' },
    { id: 'asleep', status: 'suspended' },
    { id: 'gone', status: 'needs' },
  ];
  const running = reconcileRunning(sessions, ['working', 'ended', 'asleep']);
  assert.deepEqual(running, ['working', 'ended', 'asleep']);
  assert.deepEqual(
    sessions.map((r) => [r.id, r.status, r.running]),
    [
      ['working', 'working', true],
      ['ended', 'idle', true],
      ['asleep', 'idle', true],
      ['gone', 'suspended', false],
    ],
  );
});

test('the saved layout takes the rail state and keeps "order" only when it is not the usual one', () => {
  const base = { roots: ['/w'], sessions: [{ id: 'a' }], activeId: 'a', settings: { notifyNeeds: true }, ui: { panel: 'active', order: ['git'], docsAdded: ['/d'] } };
  const doc = pageDocument({ ...base, rail: { panel: 'git', collapsed: true, width: 333 }, gitNewestFirst: false, collapsedToSave: false });
  assert.deepEqual(doc.ui, { panel: 'git', docsAdded: ['/d'], collapsed: false, width: 333, gitNewestFirst: false });
  assert.equal(doc.version, 1);
  assert.equal(doc.activeId, 'a');
});

// A fake side panel and views that record their own open state.
function views() {
  const panel = { folded: false, collapsed: () => panel.folded, setCollapsed: (v) => (panel.folded = v) };
  const switcher = createViewSwitcher({ panel });
  const open = new Set();
  for (const id of ['gitview', 'commitview', 'turnview', 'planview', 'tryview', 'histview', 'docview', 'jobview', 'codeview']) {
    switcher.register(id, { hide: () => open.delete(id), isOpen: () => open.has(id) });
  }
  const openView = (id) => {
    switcher.beforeOpen(id);
    open.add(id);
  };
  return { panel, switcher, open, openView };
}

test('the git view folds the side panel and the saved fold state is the one from before', () => {
  const { panel, switcher, open, openView } = views();
  openView('gitview');
  assert.equal(panel.folded, true);
  assert.equal(switcher.collapsedToSave(), false);
  openView('commitview');
  assert.deepEqual([...open], ['commitview'], 'the commit view gives the git view back');
  assert.equal(panel.folded, false);
  assert.equal(switcher.collapsedToSave(), undefined);

  openView('gitview');
  openView('jobview');
  assert.deepEqual([open.has('gitview'), panel.folded], [false, true], 'the job view leaves the panel folded');
  switcher.beforeSelect();
  assert.deepEqual([open.size, panel.folded, switcher.collapsedToSave()], [0, true, undefined], 'selecting forgets the fold state');
});

test('the code view gives its fold state back when the git view opens, and closing it unfolds', () => {
  const { panel, switcher, open, openView } = views();
  panel.folded = false;
  openView('codeview');
  assert.equal(panel.folded, true);
  assert.equal(switcher.beforeOpen('codeview'), false, 'opening it again closes nothing');
  openView('gitview');
  assert.deepEqual([...open], ['gitview']);
  assert.equal(switcher.collapsedToSave(), false, 'the fold state from before the code view');
  switcher.close('gitview');
  assert.equal(panel.folded, false);
});

test('paths compare exactly with "/" on Linux; rootOf takes the longest root', () => {
  const roots = ['/home/u/work', '/home/u/work/api', '/srv'];
  assert.equal(rootOf('/home/u/work/api/src', roots), '/home/u/work/api');
  assert.equal(rootOf('/home/u/work/apiary', roots), '/home/u/work');
  assert.equal(rootOf('/home/u/Work/x', roots), '/home/u/Work/x', 'case counts');
  assert.equal(rootOf('/srv/', roots), '/srv');
  assert.equal(rootOf('/elsewhere', roots), '/elsewhere');
  assert.equal(isAtOrInside('/a/b', '/'), true);
  assert.equal(isAtOrInside('/home\\u', '/home'), false, 'a backslash is a character here');
  assert.equal(shortName('/home/u/app/'), 'app');
  setPlatform('windows');
  assert.equal(rootOf('c:/Users/U/Work/x', ['C:\\Users\\u\\work\\']), 'C:\\Users\\u\\work\\');
});

test('workspace seeding drops temp folders, duplicates and folders inside others, sorted', () => {
  const past = [{ cwd: '/home/u/b' }, { cwd: '/home/u/a/sub' }, { cwd: '/home/u/b/' }, {}, { cwd: 'C:\\Users\\u\\AppData\\Local\\Temp\\x' }];
  assert.deepEqual(seedRoots(past, ['/home/u/a', '/home/u/A']), ['/home/u/a', '/home/u/A', '/home/u/b']);
  assert.deepEqual(seedRoots(null, null), []);
});

test('summary, tray text, window title and the Active badge', () => {
  const records = [{ status: 'needs', unread: 1 }, { status: 'needs', unread: 0 }, { status: 'working', unread: 0 }];
  const parts = summaryParts(records);
  assert.deepEqual(parts.map((p) => p.text), ['2 need you', '1 working']);
  assert.equal(trayText(parts), 'Tallowbrook · 2 need you · 1 working');
  assert.equal(windowTitle(trayText(parts)), 'Tallowbrook - 2 need you · 1 working');
  assert.equal(trayText(summaryParts([])), 'Tallowbrook');
  assert.deepEqual(activeBadge(records), { text: '2', kind: 'needs' });
  assert.deepEqual(activeBadge([{ status: 'done', unread: 2 }, { status: 'idle', unread: 1 }]), { text: '3', kind: 'unread' });
  assert.deepEqual(activeBadge([]), { text: '', kind: 'info' });
});

test('the console font goes before the default list, quoted, without its own quotes', () => {
  assert.equal(
    consoleFontList('  "Fira Code" '),
    '"Fira Code", "Cascadia Mono", "Cascadia Code", Consolas, "SF Mono", Menlo, "DejaVu Sans Mono", "Liberation Mono", Symbola, monospace',
  );
  assert.ok(consoleFontList('').startsWith('"Cascadia Mono"'));
});
