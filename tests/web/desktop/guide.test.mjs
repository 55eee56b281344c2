import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../web/shared/model.js';
import { fillPlaceholders, guideEntries, guideView } from '../../../web/desktop/guide/model.js';
import { RELEASE_NOTES, compareVersions, notesOnDemand, notesToShow, whatsNewTitle } from '../../../web/desktop/guide/release_notes.js';

setPlatform('linux');

const fill = (text) =>
  fillPlaceholders(text, {
    keysOf: (id) => ({ new: 'Alt+N', compose: 'Ctrl+Shift+M' })[id] ?? '',
    railPosition: (pane) => ['git', 'active'].indexOf(pane) + 1,
  });

test('placeholders take the current keys, rail positions and the platform words', () => {
  const cases = [
    ['{keys:new} / {keys:compose} / {keys:plan}', 'Alt+N / Ctrl+Shift+M / (no shortcut set)'],
    ['Active panel ({alt:active}), Docs ({alt:docs})', 'Active panel (Alt+2), Docs (Alt+?)'],
    ['to the {trash}, from {files}', 'to the trash, from your file manager'],
    ['{clipboard}', 'Ctrl+C copies when text is selected (otherwise it interrupts Claude); Ctrl+V pastes.'],
    ['{unknown} stays', '{unknown} stays'],
  ];
  for (const [text, filled] of cases) assert.equal(fill(text), filled);
});

test('the guide filter ranks name over what over how, and says so when nothing matches', () => {
  const entries = guideEntries(fill);
  const revert = guideView(entries, 'revert').found;
  assert.equal(revert[0].name, 'Revert a file or a whole turn');
  assert.equal(revert[0].area, 'Changes and Local history');
  // Every word must be found somewhere in an entry.
  assert.ok(guideView(entries, 'shelve unshelve').found.every((entry) => entry.name === 'Shelve and unshelve'));
  assert.deepEqual(guideView(entries, '  xyzzy '), {
    none: 'Nothing in the guide matches "xyzzy". Try one word, like revert, shelve or budget.',
  });
  const all = guideView(entries, '').areas;
  assert.equal(all[1].area, 'Active panel (Alt+2)');
  assert.equal(all[1].entries[0].name, 'Needs-you queue');
});

test('version texts compare part by part, missing parts counting 0', () => {
  for (const [a, b, sign] of [['0.15.1', '0.15.0', 1], ['0.9.0', '0.10.0', -1], ['1.0', '1.0.0', 0]]) assert.equal(compareVersions(a, b), sign);
});

test('the notes shown after an update: newer than the seen version, not newer than the running one, at most 3', () => {
  const versions = (entries) => entries.map((entry) => entry.version);
  const cases = [
    ['0.15.2', '0.14.3', ['0.15.1', '0.15.0', '0.14.4']],
    ['0.15.1', '0.13.0', ['0.15.1', '0.15.0', '0.14.4']],
    ['0.14.2', '0.14.0', ['0.14.2', '0.14.1']],
    ['0.15.1', '0.15.1', []],
    // No valid seen version: the running version's own notes.
    ['0.12.0', 'beta', ['0.12.0']],
    ['0.15.2', undefined, []],
    ['0.15.x', '0.14.3', []],
  ];
  for (const [running, seen, shown] of cases) assert.deepEqual(versions(notesToShow(running, seen)), shown, `${running} after ${seen}`);
  assert.deepEqual(versions(notesOnDemand('0.12.0')), ['0.12.0']);
  assert.deepEqual(versions(notesOnDemand('0.15.2')), [RELEASE_NOTES[0].version]);
  assert.equal(whatsNewTitle(notesOnDemand('0.12.0')), "What's new in Tallowbrook 0.12.0");
  assert.equal(whatsNewTitle(notesToShow('0.15.1', '0.13.0')), "What's new in Tallowbrook");
});
