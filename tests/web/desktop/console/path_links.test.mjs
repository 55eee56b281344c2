import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findPathCandidates, lineCells, PathResolver } from '../../../../web/desktop/console/path_links.js';
import { editorArgs } from '../../../../web/desktop/core/editor.js';

const paths = (line) => findPathCandidates(line).map((c) => [c.path, c.line, c.col]);

test('relative, absolute and home paths with line and column', () => {
  assert.deepEqual(findPathCandidates('  Edited src/app.ts:12:5 now   '), [
    { path: 'src/app.ts', line: 12, col: 5, start: 9, end: 24 },
  ]);
  assert.deepEqual(paths('/home/u/proj/main.cpp:40 and ~/notes/todo.md'), [
    ['/home/u/proj/main.cpp', 40, null],
    ['~/notes/todo.md', null, null],
  ]);
  assert.deepEqual(paths('(../lib/x.py:3) ./run.sh'), [['../lib/x.py', 3, null], ['./run.sh', null, null]]);
});

test('texts that are no file paths give no candidate', () => {
  for (const line of [
    'mail user@example.com',
    'see https://example.com/docs/page.html',
    'version 1.2.3',
    'foo.javascripts',
    'Node.JavaScript',
    'a-b.ts',
  ]) {
    assert.deepEqual(paths(line), line === 'a-b.ts' ? [['a-b.ts', null, null]] : [], line);
  }
  assert.deepEqual(paths('file.Ts but file.TS and README.md'), [['file.TS', null, null], ['README.md', null, null]]);
  assert.deepEqual(paths('name@2x.png in img/logo@2x.png'), [['img/logo@2x.png', null, null]]);
  assert.deepEqual(paths('Makefile.Am:3'), [['Makefile.Am', 3, null]]);
});

test('screen columns of a line with wide characters', () => {
  const cells = [
    { chars: '界', width: 2 },
    { chars: '', width: 0 },
    { chars: 'a', width: 1 },
    { chars: '', width: 1 },
  ];
  assert.deepEqual(lineCells(cells), { text: '界a ', columns: [1, 3, 4, 5] });
});

test('answers are cached per folder for 20 s, and a failed call resolves nothing', async () => {
  let now = 1000;
  const calls = [];
  let fail = false;
  const resolver = new PathResolver(async (name, args) => {
    calls.push([name, args]);
    if (fail) throw new Error('Command paths_resolve not found');
    return args.candidates.map((c) => (c === 'src/app.ts' ? `${args.cwd}/src/app.ts` : null));
  }, () => now);
  assert.deepEqual(await resolver.resolve('/p', ['src/app.ts', 'nope.ts']), ['/p/src/app.ts', null]);
  assert.deepEqual(await resolver.resolve('/p', ['src/app.ts']), ['/p/src/app.ts']);
  assert.equal(calls.length, 1);
  await resolver.resolve('/q', ['src/app.ts']);
  assert.equal(calls.length, 2);
  now += 20000;
  fail = true;
  assert.deepEqual(await resolver.resolve('/p', ['src/app.ts']), [null]);
  assert.equal(calls.length, 3);
});

test('editor arguments fall back to auto', () => {
  assert.deepEqual(editorArgs({}, '/p/a.ts', 12, 5), { editor: 'auto', custom: '', file: '/p/a.ts', line: 12, col: 5 });
  assert.deepEqual(editorArgs({ editor: 'custom', editorCustom: 'ed {file}' }, '/a', null, undefined), {
    editor: 'custom', custom: 'ed {file}', file: '/a', line: null, col: null,
  });
});
