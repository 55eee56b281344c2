import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as model from '../../../web/shared/model.js';

const files = (...paths) => paths.map((path) => ({ path }));

test('baseName, dirName and isMarkdownPath', () => {
  assert.equal(model.baseName('a/b/c.md'), 'c.md');
  assert.equal(model.baseName('c.md'), 'c.md');
  assert.equal(model.dirName('a/b/c.md'), 'a/b');
  assert.equal(model.dirName('c.md'), '');
  for (const path of ['a.md', 'A.MARKDOWN', 'x/y.mdown', 'z.Mkd']) assert.equal(model.isMarkdownPath(path), true, path);
  for (const path of ['a.mdx', 'md', 'a.md.txt']) assert.equal(model.isMarkdownPath(path), false, path);
});

test('samePath: case-sensitive with "/" on Linux, the Windows rule elsewhere', () => {
  model.setPlatform('linux');
  assert.equal(model.samePath('/home/u/app/', '/home/u/app'), true);
  assert.equal(model.samePath('/home/u/App', '/home/u/app'), false);
  assert.equal(model.samePath('/home/u\\app', '/home/u/app'), false);
  assert.equal(model.samePath('/', '/'), true);
  model.setPlatform('windows');
  assert.equal(model.samePath('C:/Users/App/', 'c:\\users\\app'), true);
});

test('fileTree: one-folder chains merge, readme first, natural order, counts', () => {
  const single = model.fileTree(files('src/app/main.c'));
  assert.equal(single.dirs.length, 1);
  assert.equal(single.dirs[0].name, 'src/app');
  assert.equal(single.dirs[0].path, 'src/app');
  assert.equal(single.dirs[0].files[0].path, 'src/app/main.c');

  const tree = model.fileTree(files('b.md', 'docs/x/y.md', 'a10.md', 'README.md', 'a2.md', 'docs/z.md', 'Docs2/n.md'));
  assert.equal(tree.count, 7);
  assert.deepEqual(tree.files.map((f) => f.path), ['README.md', 'a2.md', 'a10.md', 'b.md']);
  assert.deepEqual(tree.dirs.map((d) => [d.name, d.count]), [['docs', 2], ['Docs2', 1]]);
  assert.deepEqual(tree.dirs[0].dirs.map((d) => d.name), ['x'], 'a folder with files is not merged');
});

test('expandAllPaths opens every folder up to 40 files, none beyond', () => {
  const paths = Array.from({ length: 40 }, (_, i) => `a/b${i % 2}/f${i}.md`);
  assert.deepEqual(model.expandAllPaths(model.fileTree(files(...paths))), ['a', 'a/b0', 'a/b1']);
  assert.deepEqual(model.expandAllPaths(model.fileTree(files(...paths, 'a/extra.md'))), []);
});

test('filterByPath and filterRepos match every word of the query', () => {
  const items = files('docs/Setup.md', 'src/setup.c', 'docs/other.md');
  assert.deepEqual(model.filterByPath(items, ' DOCS  setup ').map((i) => i.path), ['docs/Setup.md']);
  assert.equal(model.filterByPath(items, '').length, 3);

  const repos = [
    { name: 'app', branch: 'main', path: '/w/app', last_change_ms: 5 },
    { name: 'lib', branch: 'feature', path: '/w/lib', last_change_ms: 9 },
    { name: 'Api', branch: 'main', path: '/w/api', last_change_ms: 5 },
  ];
  assert.deepEqual(model.filterRepos(repos, 'main').map((r) => r.name), ['Api', 'app']);
  assert.deepEqual(model.filterRepos(repos, '').map((r) => r.name), ['lib', 'Api', 'app']);
  assert.deepEqual(model.filterRepos(repos, 'w/ feat').map((r) => r.name), ['lib']);
});

test('groupByRoot keeps first-seen order; sortPlaces puts this session, sessions, repositories first', () => {
  const grouped = model.groupByRoot([
    { root: '/b', name: 'b', path: '1' },
    { root: '/a', name: 'a', path: '2' },
    { root: '/b', name: 'b', path: '3' },
  ]);
  assert.deepEqual(grouped.map((g) => [g.root, g.name, g.files.length]), [['/b', 'b', 2], ['/a', 'a', 1]]);

  const places = [
    { name: 'plain10' },
    { name: 'repo', is_repo: true },
    { name: 'plain9' },
    { name: 'busy', sessions: ['other'] },
    { name: 'mine', sessions: ['other', 's1'] },
  ];
  assert.deepEqual(model.sortPlaces(places, 's1').map((p) => p.name), ['mine', 'busy', 'repo', 'plain9', 'plain10']);
});
