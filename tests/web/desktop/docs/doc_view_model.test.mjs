import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as view from '../../../../web/desktop/docs/doc_view_model.js';

test('the back stack holds the newest 50 documents', () => {
  let stack = [];
  for (let i = 0; i < 52; i++) stack = view.pushBack(stack, { path: `d${i}.md` });
  assert.equal(stack.length, 50);
  assert.equal(stack[0].path, 'd2.md');
  assert.equal(stack.at(-1).path, 'd51.md');
});

test('paths, anchors and link titles', () => {
  assert.equal(view.fullPath('/home/u/app/', 'docs/a.md'), '/home/u/app/docs/a.md');
  assert.equal(view.fullPath('/', 'a.md'), '/a.md');
  assert.deepEqual(view.anchorIds('Intro'), ['user-content-Intro', 'user-content-intro', 'Intro']);
  assert.equal(view.linkTitle({ kind: 'external', url: 'https://x.org' }), 'https://x.org');
  assert.equal(view.linkTitle({ kind: 'doc', path: 'docs/a.md', hash: 'part' }), 'docs/a.md#part');
  assert.equal(view.linkTitle({ kind: 'doc', path: 'docs/a.md', hash: '' }), 'docs/a.md');
  assert.equal(view.linkTitle({ kind: 'file', path: 'src/main.c' }), 'src/main.c - opens in your editor');
  assert.equal(view.linkTitle({ kind: 'anchor', hash: 'x' }), null);
  assert.equal(view.languageOf('language-python hljs'), 'python');
  assert.equal(view.languageOf('hljs'), null);
});

test('the bar texts: meta, note, remote pictures and find', () => {
  const now = 100 * 24 * 3600 * 1000;
  assert.equal(view.metaText(512, now - 30 * 1000, now), '512 B, changed just now');
  assert.equal(view.metaText(2048, now - 5 * 60 * 1000, now), '2 KB, changed 5m ago');
  assert.equal(view.metaText(2048, now - 3 * 24 * 3600 * 1000, now), '2 KB, changed 3d ago');
  assert.equal(view.truncatedNote(4 * 1024 * 1024), 'This file is 4.0 MB. Only its first 3 MB is shown - open it in your editor for the rest.');
  assert.equal(view.remoteButtonText(1), 'Load 1 remote picture');
  assert.equal(view.remoteButtonText(3), 'Load 3 remote pictures');
  assert.match(view.remotePictureTitle('https://img.example.org:8080/a.png'), /^A picture on the web \(img\.example\.org:8080\), not loaded\./);
  assert.equal(view.findCount(0, 3), '1 of 3');
  assert.equal(view.findCount(0, 0), 'not in the text shown');
  assert.equal(view.findTitle('ab', 2), '"ab"');
  assert.equal(view.findTitle('ab', 0), `"ab" is in the file, but not in the words this page shows (a link's address, for one)`);
  assert.deepEqual([view.wrapIndex(2, 3, 1), view.wrapIndex(0, 3, -1), view.wrapIndex(0, 0, 1)], [0, 2, 0]);
});
