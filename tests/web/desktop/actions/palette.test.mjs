import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../../web/shared/model.js';
import { paletteItems, paletteSections, parseQuery, textScore } from '../../../../web/desktop/actions/palette_model.js';
import { createPaletteSearch } from '../../../../web/desktop/actions/palette_search.js';

setPlatform('linux');

test('">" asks for actions only; the text is trimmed either way', () => {
  assert.deepEqual(parseQuery('  > com '), { actionsOnly: true, text: 'com' });
  assert.deepEqual(parseQuery(' a > b '), { actionsOnly: false, text: 'a > b' });
  assert.deepEqual(parseQuery(''), { actionsOnly: false, text: '' });
});

test('a word scores by where it is found, else by how close its letters stand', () => {
  const cases = [
    ['Commit changes', 'com', 160],
    ['Git log', 'log', 140 - 4],
    ['Unpushed', 'push', 100 - 2],
    // Letters in order: c-h-g spread over "changes" (c0 h1 g4): 60 - 4 * (4 - 3 + 1).
    ['changes', 'chg', 52],
    ['abcdefghijklmnopqrstuvwxyz', 'az', 5],
    ['Commit changes', 'commit zzz', 0],
    ['Commit changes', 'COMMIT changes', 160 + 100 + 40 - 7],
  ];
  for (const [text, query, score] of cases) assert.equal(textScore(text, query), score, `${text} / ${query}`);
});

const sources = (extra = {}) => ({
  records: [],
  nameOf: (record) => record.name,
  roots: ['/w/app'],
  past: [],
  repos: [],
  docs: [],
  jobs: [],
  templates: [],
  keymap: undefined,
  now: 0,
  ...extra,
});

test('">com" lists Compose a message, Compare tries and Commit changes first, in table order', () => {
  const sections = paletteSections(paletteItems(sources()), '>com');
  assert.deepEqual(sections.map((section) => section.kind), ['action']);
  assert.deepEqual(
    sections[0].rows.slice(0, 3).map((row) => row.title),
    ['Compose a message', 'Compare tries', 'Commit changes'],
  );
  assert.equal(sections[0].rows[0].keys, 'Ctrl+Shift+M');
});

test('without a text: 9 sessions, no actions and no Markdown files, 3 of each other kind; with one, 7 best', () => {
  const many = (n, fn) => Array.from({ length: n }, (_, i) => fn(i));
  const items = paletteItems(
    sources({
      records: many(12, (i) => ({ id: `s${i}`, name: `session ${i}`, cwd: `/w/app/pkg${i}`, status: 'idle' })),
      past: [...many(5, (i) => ({ id: `p${i}`, title: '', cwd: '/w/app', modified_ms: 0 })), { id: 's0', title: 'listed', cwd: '/w/app' }],
      repos: many(4, (i) => ({ path: `/w/r${i}`, name: `r${i}`, branch: 'main', changes: i })),
      docs: many(4, (i) => ({ root: '/w/app', name: 'app', path: `doc${i}.md` })),
      jobs: many(4, (i) => ({ id: `j${i}`, name: `job ${i}`, schedule: '0 9 * * 1', enabled: i !== 1 })),
    }),
  );
  const counts = (query) => Object.fromEntries(paletteSections(items, query).map((section) => [section.kind, section.rows.length]));
  assert.deepEqual(counts(''), { session: 9, past: 3, repo: 3, job: 3 });
  assert.deepEqual(counts('session'), { session: 7, action: 7 });

  const byKey = Object.fromEntries(items.map((item) => [item.key, item]));
  assert.equal(byKey['s:s3'].sub, 'ready - app / pkg3');
  assert.equal(byKey['p:p0'].title, '(untitled)');
  assert.equal(byKey['p:s0'], undefined, 'a listed session is not an earlier one');
  assert.equal(byKey['r:/w/r2'].sub, 'main, 2 changed - /w/r2');
  assert.equal(byKey['r:/w/r0'].sub, 'main - /w/r0');
  assert.equal(byKey['j:j1'].sub, 'paused');
  assert.equal(byKey['d:/w/app:doc2.md'].sub, 'app/doc2.md');
});

// Timers run by hand; the searches answer when the test resolves them.
function fakeSearch() {
  const timers = [];
  const asked = [];
  const found = [];
  const answers = new Map();
  const search = (kind) => (text, limit) =>
    new Promise((resolve, reject) => {
      asked.push(`${kind} ${text} ${limit}`);
      answers.set(`${kind} ${text}`, { resolve, reject });
    });
  const palette = createPaletteSearch({
    timers: {
      setTimeout: (fn, ms) => timers.push({ fn, ms, live: true }) - 1,
      clearTimeout: (i) => (timers[i].live = false),
    },
    conversations: search('hit'),
    documents: search('dochit'),
    found: (kind, text, answer) => found.push(`${kind} ${text} ${answer}`),
    log: (level, msg) => found.push(`${level} ${msg}`),
  });
  const runTimers = () => timers.filter((t) => t.live).forEach((t) => ((t.live = false), t.fn()));
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return { palette, timers, asked, found, answers, runTimers, settle };
}

test('conversations are searched once, 320 ms after the last change, for three letters or more', async () => {
  const s = fakeSearch();
  for (const text of ['p', 'pa', '>pars', 'par', 'pars']) s.palette.changed(text);
  assert.deepEqual(s.timers.filter((t) => t.live).map((t) => t.ms), [320]);
  s.runTimers();
  await s.settle();
  assert.deepEqual(s.asked, ['hit pars 8', 'dochit pars 8']);

  const two = fakeSearch();
  two.palette.changed('pa');
  two.runTimers();
  await two.settle();
  assert.deepEqual(two.asked, []);
});

test('a late answer to an older text never replaces a newer one; failures are logged', async () => {
  const s = fakeSearch();
  s.palette.changed('older');
  s.runTimers();
  await s.settle();
  s.palette.changed('newer');
  s.runTimers();
  await s.settle();
  s.answers.get('hit newer').resolve('N');
  s.answers.get('hit older').resolve('O');
  s.answers.get('dochit newer').reject('docs gone');
  await s.settle();
  assert.deepEqual(s.found, ['hit newer N', 'warn palette docs search: docs gone']);
});
