import { test } from 'node:test';
import assert from 'node:assert/strict';
import { headingIds, splitMatches, matchBlock } from '../../../web/shared/model.js';

test('headingIds: letters, digits, marks, "_" and "-" kept; repeats numbered', () => {
  assert.deepEqual(headingIds(['Setup', 'Setup', 'Set-up!']), ['setup', 'setup-1', 'set-up']);
  assert.deepEqual(headingIds([' Über  Café_2 ', 'Über  café_2', 'Setup']), ['über--café_2', 'über--café_2-1', 'setup']);
});

test('splitMatches puts the matches at odd positions, ignoring case', () => {
  assert.deepEqual(splitMatches('Foo bar FOO', 'foo'), ['', 'Foo', ' bar ', 'FOO', '']);
  assert.deepEqual(splitMatches('abc', ''), ['abc']);
  assert.deepEqual(splitMatches('abc', 'x'), ['abc']);
  // "İ" lower-cases to two characters: positions would shift, so no highlighting
  assert.deepEqual(splitMatches('İstanbul ist', 'ist'), ['İstanbul ist']);
});

test('matchBlock finds the source block of a selection', () => {
  const blocks = ['# Intro', 'The **quick** fox.', '- The quick dog', 'Other [link](http://x) text'];
  // "the quick" occurs in two blocks; the context around the selection decides
  assert.equal(matchBlock(blocks, 'Intro The quick dog', 'The quick'), 2);
  assert.equal(matchBlock(blocks, 'The quick fox.', 'quick'), 1);
  assert.equal(matchBlock(blocks, 'Other link text', 'link'), 3);
  // selection not inside the context: a block that holds it and lies inside the context
  assert.equal(matchBlock(blocks, 'Intro and more', 'intro!'), -1);
  assert.equal(matchBlock(blocks, 'intro and more', 'ntro'), 0);
  assert.equal(matchBlock(blocks, 'anything', 'nowhere'), -1);
  assert.equal(matchBlock(blocks, 'anything', ' ** '), -1);
});
