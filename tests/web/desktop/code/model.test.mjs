import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../../web/shared/model.js';
import {
  absolutePath,
  closeTab,
  fileIcon,
  hitPattern,
  matchFiles,
  openTab,
  recalledTabs,
  rememberTabs,
  sizeText,
  splitByPattern,
  statusLine,
  treeSummary,
  viewKeyTexts,
} from '../../../../web/desktop/code/model.js';
import { blameLabel, blameTitle, placeMarks } from '../../../../web/desktop/code/marks.js';

test('go to file ranks a match in the file name above matches across folders', () => {
  const paths = ['docs/mnc-notes.md', 'src/main.c', 'm/n/c.txt', 'lib/mnc.rs', 'test/models/nc.py'];
  const ranked = matchFiles(paths, 'mnc').map((match) => match.path);
  assert.deepEqual(ranked, ['lib/mnc.rs', 'docs/mnc-notes.md', 'src/main.c', 'test/models/nc.py', 'm/n/c.txt']);
  assert.deepEqual(matchFiles(['src/main.c', 'lib/x.c'], 'MNC').map((m) => m.path), ['src/main.c']);
  // Matched characters point into the path, for highlighting.
  assert.deepEqual(matchFiles(['src/main.c'], 'mnc')[0].positions, [4, 7, 9]);
  // A query with a slash matches across the whole path; white space and "\\" are normalised.
  assert.deepEqual(matchFiles(paths, ' src\\ma ').map((m) => m.path), ['src/main.c']);
  assert.deepEqual(matchFiles(paths, '   '), []);
  // Equal scores: the shorter path first, then by path.
  assert.deepEqual(matchFiles(['b/x.c', 'a/x.c', 'aa/x.c'], 'x').map((m) => m.path), ['a/x.c', 'b/x.c', 'aa/x.c']);
  assert.equal(matchFiles(Array.from({ length: 150 }, (_, i) => `f${i}.js`), 'f').length, 100);
});

test('the thirteenth tab closes the leftmost one that is neither current nor new', () => {
  const tabs = Array.from({ length: 12 }, (_, i) => `t${i}`);
  assert.deepEqual(openTab(tabs, 't0', 'new'), { tabs: ['t0', 'new', ...tabs.slice(2)], closed: ['t1'] });
  assert.deepEqual(openTab(tabs, 't5', 'new').closed, ['t0']);
  assert.deepEqual(openTab(['a', 'b'], null, 'c').tabs, ['a', 'b', 'c']);
  assert.deepEqual(openTab(['a', 'b'], 'a', 'b').tabs, ['a', 'b'], 'an open tab stays where it is');
  const cases = [
    [['a', 'b', 'c'], 'c', 'c', { tabs: ['a', 'b'], current: 'b' }],
    [['a', 'b', 'c'], 'b', 'b', { tabs: ['a', 'c'], current: 'c' }],
    [['a', 'b', 'c'], 'a', 'c', { tabs: ['a', 'b'], current: 'a' }],
    [['a'], 'a', 'a', { tabs: [], current: null }],
  ];
  for (const [list, current, closing, expected] of cases) assert.deepEqual(closeTab(list, current, closing), expected);
});

test('remembered tabs keep twelve roots, the least recently used dropped', () => {
  let stored = {};
  for (let i = 0; i < 13; i++) stored = rememberTabs(stored, `/r${i}`, ['a.c'], 'a.c', 1000 + i);
  assert.equal(Object.keys(stored).length, 12);
  assert.equal(stored['/r0'], undefined);
  stored = rememberTabs(stored, '/r1', ['b.c'], null, 5000);
  assert.deepEqual(recalledTabs(stored, '/r1'), { tabs: ['b.c'], current: null });
  assert.deepEqual(recalledTabs({ '/x': { tabs: ['a', 7], current: 'gone' } }, '/x'), { tabs: ['a'], current: null });
  assert.deepEqual(recalledTabs(null, '/x'), { tabs: [], current: null });
});

test('file badges, sizes and texts', () => {
  const icons = [
    ['Makefile', 'mk', 'other'],
    ['Dockerfile', 'dk', 'other'],
    ['README', '·', 'other'],
    ['.gitignore', '·', 'other'],
    ['a.TypeScript', 'ts', 'other'],
    ['x.tsx', 'tsx', 'web'],
    ['photo.jpeg', 'jpg', 'other'],
    ['pic.JPG', 'jpg', 'image'],
    ['notes.markdown', 'md', 'other'],
    ['main.c', 'c', 'sys'],
    ['data.yaml', 'yml', 'data'],
    ['page.svelte', 'svel', 'web'],
  ];
  for (const [name, text, kind] of icons) assert.deepEqual([fileIcon(name).text, fileIcon(name).kind], [text, kind], name);
  const sizes = [[812, '812 B'], [3482, '3.4 KB'], [12 * 1024 + 900, '12 KB'], [2.5 * 1024 * 1024, '2.5 MB'], [1023, '1023 B']];
  for (const [bytes, text] of sizes) assert.equal(sizeText(bytes), text);
  assert.equal(treeSummary({ total: 12345, git: true, truncated: false }), '12,345 files in git');
  assert.equal(treeSummary({ total: 1, git: false, truncated: true }), '1 files (not a git repository) - not all of them are listed');
  assert.equal(
    statusLine({ text: 'a\nb\n', size: 2048, truncated: false }, { state: 'M', editedBy: 'fix bug' }),
    '3 lines  ·  2.0 KB  ·  changed  ·  edited by fix bug',
  );
  assert.equal(statusLine({ image: 'data:', binary: true, size: 10 }), 'picture  ·  10 B');
  assert.equal(absolutePath('/home/u/repo/', 'src/a.c'), '/home/u/repo/src/a.c');
  assert.equal(absolutePath('C:\\work\\repo', 'src/a.c'), 'C:\\work\\repo\\src\\a.c');
});

test('hit highlighting escapes a fixed text and drops an invalid expression', () => {
  const split = (text, query, options) => splitByPattern(text, hitPattern(query, options));
  assert.deepEqual(split('a.b axb A.B', 'a.b'), ['', 'a.b', ' axb ', 'A.B', '']);
  assert.deepEqual(split('a.b A.B', 'a.b', { matchCase: true }), ['', 'a.b', ' A.B']);
  assert.deepEqual(split('cat concat', 'cat', { word: true }), ['', 'cat', ' concat']);
  assert.deepEqual(split('a1 b22', '[0-9]+', { regex: true }), ['a', '1', ' b', '22', '']);
  assert.deepEqual(split('x(y', '(', { regex: true }), ['x(y']);
});

test('key texts follow the platform', () => {
  setPlatform('macos');
  assert.equal(viewKeyTexts().goToFile, 'Go to file (Cmd+P)');
  setPlatform('linux');
  assert.equal(viewKeyTexts().findInFiles, 'Find in files (Ctrl+Shift+F)');
});

test('marks: the range that starts first keeps overlapping lines; ranges past the end are cut', () => {
  const lines = (marks) => marks.map((mark) => `${mark.line}:${mark.index}${mark.first ? '*' : ''}`);
  assert.deepEqual(lines(placeMarks([{ from: 5, to: 10 }, { from: 3, to: 8 }], 20)), [
    '3:1*', '4:1', '5:1', '6:1', '7:1', '8:1', '9:0*', '10:0',
  ]);
  assert.deepEqual(lines(placeMarks([{ from: 0, to: 2 }, { from: 9, to: 12 }], 10)), ['1:0*', '2:0', '9:1*', '10:1']);
  assert.deepEqual(lines(placeMarks([{ from: 4, to: 4 }, { from: 4, to: 5 }], 10)), ['4:0*', '5:1*']);
});

test('blame entries name the author and day, or say not committed', () => {
  const range = { short: 'abcdef12', author: 'Ada Lovelace-Byron', time_ms: Date.UTC(2024, 4, 1, 23, 30), summary: 'Add engine' };
  assert.equal(blameLabel(range), 'Ada 2024-05-01');
  assert.equal(blameLabel({ ...range, author: 'Bartholomew-the-third' }), 'Bartholomew- 2024-05-01');
  assert.equal(blameLabel({ ...range, time_ms: 0 }), 'Ada');
  assert.equal(blameTitle(range), 'abcdef12  Ada Lovelace-Byron, 2024-05-01\nAdd engine');
  assert.equal(blameLabel({ uncommitted: true }), 'not committed');
  assert.equal(blameTitle({ uncommitted: true }), 'Not committed yet');
});
