import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../../web/shared/model.js';
import { raw } from '../../../../web/shared/html.js';
import { asConversation, conversationCard, emptyTexts, fileCard, markHtml as markFragment } from '../../../../web/desktop/search/model.js';

const markHtml = (text, query) => String(markFragment(text, query));

setPlatform('linux');

test('marks are literal, case-blind, every occurrence, and never break the escaping', () => {
  assert.equal(markHtml('a.b and aXb, A.B', 'a.b'), '<mark>a.b</mark> and aXb, <mark>A.B</mark>');
  assert.equal(markHtml('<b>Zq</b> zq', 'zq'), '&lt;b&gt;<mark>Zq</mark>&lt;/b&gt; <mark>zq</mark>');
  assert.equal(markHtml('R&D amp', 'amp'), 'R&amp;D <mark>amp</mark>');
  assert.equal(markHtml('no match', 'zz'), 'no match');
});

test('the hints and the empty answers of both modes', () => {
  assert.deepEqual(emptyTexts(false, 'a'), ['Search every conversation in every workspace.', 'Click a result to resume that session.']);
  assert.deepEqual(emptyTexts(false, 'ab'), ['No conversation mentions “ab”.', '']);
  assert.deepEqual(emptyTexts(true, 'ab'), ['Which sessions touched a file?', 'Type part of its name or path. Counts are the times Claude read or edited it.']);
  assert.deepEqual(emptyTexts(true, 'abc'), ['No session read or edited a file matching “abc”.', '']);
});

test('cards name the workspace, the age and the counts', () => {
  const now = 1_000_000_000;
  const env = { query: 'needle', roots: ['/w/app'], now };
  const match = { id: 's', cwd: '/w/app/api', title: '', modified_ms: now - 120_000, total: 1, hits: [{ role: 'user', snippet: 'a Needle' }, { role: 'assistant', snippet: 'needle' }] };
  assert.deepEqual(conversationCard(match, env), {
    id: 's',
    title: '(untitled)',
    tooltip: '/w/app/api',
    line: 'app · 2m · 1 match',
    hits: [{ role: 'you', html: raw('a <mark>Needle</mark>') }, { role: 'claude', html: raw('<mark>needle</mark>') }],
  });
  assert.equal(conversationCard({ ...match, cwd: '/x/y', total: 5 }, env).line, 'y · 2m · 5 matches');
  const touch = { id: 't', cwd: '/w/app', title: 'Fix', modified_ms: 1, last_ms: now - 3_600_000, reads: 2, edits: 1, paths: ['/w/app/src/main.rs'] };
  const card = fileCard(touch, { ...env, query: 'MAIN.rs' });
  assert.equal(card.line, 'app · 1h · edited 1×, read 2×');
  assert.deepEqual(card.paths, [raw('/w/app/src/<mark>main.rs</mark>')]);
  assert.deepEqual(asConversation(touch), { id: 't', cwd: '/w/app', title: 'Fix', modified_ms: 1, hits: [], total: 0 });
});
