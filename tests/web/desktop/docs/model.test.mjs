import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../../web/shared/model.js';
import * as docs from '../../../../web/desktop/docs/model.js';

const files = (...paths) => paths.map((path) => ({ path, size: 1, modified_ms: 0 }));

test('the scope is every session as {id, cwd} and the added paths; a listing is reused for 20 s', () => {
  const scope = docs.docsScope([{ id: 'a', cwd: '/w/app', name: 'x', status: 'idle' }, { id: 'b' }], ['/notes', 7]);
  assert.deepEqual(scope, { sessions: [{ id: 'a', cwd: '/w/app' }, { id: 'b', cwd: '' }], added: ['/notes'] });
  const key = docs.scopeKey(scope);
  assert.equal(docs.listingFresh({ key, at: 1000 }, key, 20999), true);
  assert.equal(docs.listingFresh({ key, at: 1000 }, key, 21000), false);
  assert.equal(docs.listingFresh({ key: '[]', at: 1000 }, key, 1001), false);
  assert.equal(docs.listingFresh(null, key, 1001), false);
});

test('fold state: other shapes are ignored; a root of 41 files opens folded, one of 40 open', () => {
  for (const stored of [null, [], { closed: [] }, { dirs: {} }, { closed: 'x', dirs: {} }, { closed: [], dirs: [] }]) {
    assert.deepEqual(docs.readFolds(stored), { closed: [], dirs: {} }, JSON.stringify(stored));
  }
  assert.deepEqual(docs.readFolds({ closed: ['/r', 3], dirs: { '/r': ['a', 1], '/s': 'no' } }), { closed: ['/r'], dirs: { '/r': ['a'] } });
  const root = (count) => ({ root: '/r', files: Array.from({ length: count }, (_, i) => ({ path: `d${i % 3}/f${i}.md` })) });
  const none = { closed: [], dirs: {} };
  assert.deepEqual(docs.openDirs(none, root(40), docs.treeOf(root(40))).sort(), ['d0', 'd1', 'd2']);
  assert.deepEqual(docs.openDirs(none, root(41), docs.treeOf(root(41))), []);
  assert.deepEqual(docs.openDirs({ closed: [], dirs: { '/r': ['d1'] } }, root(41), docs.treeOf(root(41))), ['d1']);
});

test('roots shown: repositories, added or with files; the selected session first; who uses them', () => {
  const roots = [
    { root: '/w/zeta', name: 'zeta', is_repo: true, files: [], sessions: [], added: [] },
    { root: '/w/empty', name: 'empty', is_repo: false, files: [], sessions: ['s9'], added: [] },
    { root: '/w/beta', name: 'beta', is_repo: false, files: files('a.md'), sessions: ['s2'], added: [] },
    { root: '/w/alpha', name: 'alpha', is_repo: true, files: files('a.md'), sessions: ['s1', 's2'], added: [] },
    { root: '/notes', name: 'notes', is_repo: false, files: [], sessions: [], added: ['/notes'] },
  ];
  assert.deepEqual(docs.shownRoots(roots, 's2').map((r) => r.name), ['alpha', 'beta', 'zeta', 'notes']);
  assert.deepEqual(docs.shownRoots(roots, null).map((r) => r.name), ['alpha', 'beta', 'zeta', 'notes']);
  const name = (id) => `name-${id}`;
  assert.deepEqual(roots.map((r) => docs.usedByText(r, name)), ['', 'name-s9', 'name-s2', '2 sessions', 'added']);
  assert.equal(docs.rootTitle(roots[3], name), '/w/alpha - name-s1, name-s2');
  assert.equal(docs.rootTitle(roots[4], name), '/notes');
  assert.equal(docs.takeOffTitle(roots[4]), 'Take this off the list. Nothing is deleted.');
  assert.equal(docs.takeOffTitle(roots[2]), "Take off what you added here (the session's own files stay listed)");
});

test('the name filter needs every word; roots without a match drop out', () => {
  const roots = [
    { root: '/a', files: files('docs/readme.md', 'README-me.md', 'notes/plan.md') },
    { root: '/b', files: files('other.md') },
  ];
  const matches = docs.filterRoots(roots, ' read  me ');
  assert.equal(matches.length, 1);
  assert.deepEqual(matches[0].files.map((f) => f.path), ['docs/readme.md', 'README-me.md']);
  assert.equal(docs.filterSummary(1), '1 file match.');
  assert.equal(docs.filterSummary(2), '2 files match.');
});

test('adding by hand keeps only new paths and Markdown files; taking a root off removes its added paths', () => {
  setPlatform('linux');
  assert.deepEqual(docs.newAddedPaths(['/w/notes/'], ['/w/notes', '/w/Notes', '/w/x', '/w/x/']), ['/w/Notes', '/w/x']);
  assert.deepEqual(docs.markdownPicks(['/a/x.MD', '/a/y.markdown', '/a/readme.txt', '/a/z.mkd', '/a/w.mdown']), [
    '/a/x.MD',
    '/a/y.markdown',
    '/a/z.mkd',
    '/a/w.mdown',
  ]);
  assert.deepEqual(docs.withoutRoot(['/a', '/b/c.md', '/d'], { added: ['/b/c.md', '/a'] }), ['/d']);
  assert.equal(docs.addedLogText('folder', 1), 'docs: added 1 folder by hand');
  assert.equal(docs.addedLogText('file', 3), 'docs: added 3 files by hand');
  const roots = [{ root: '/b', added: ['/b/c.md'] }];
  assert.equal(docs.rootHoldingAdded(roots, '/b/c.md'), roots[0]);
  assert.equal(docs.rootHoldingAdded(roots, '/x'), null);
});

test('the texts of the search inside the files', () => {
  assert.equal(docs.searchedText(1), '1 file searched.');
  assert.equal(docs.searchedText(0), '0 files searched.');
  assert.equal(docs.moreLinesText(1), 'and 1 more line');
  assert.equal(docs.moreLinesText(4), 'and 4 more lines');
  assert.equal(docs.searchSummary({ files: [{}], searched: 1, truncated: false }), '1 of 1 file hold it.');
  assert.equal(
    docs.searchSummary({ files: [{}, {}], searched: 9, truncated: true }),
    '2 of 9 files hold it - there are more; type more to narrow it.',
  );
  const now = 10 * 24 * 3600 * 1000;
  assert.equal(docs.freshness(now - 24 * 3600 * 1000, now), null);
  assert.deepEqual(docs.freshness(now - 9 * 60 * 1000, now), { fresh: true });
  assert.deepEqual(docs.freshness(now - 11 * 60 * 1000, now), { fresh: false });
  assert.equal(docs.freshness(0, now), null);
});
