import { test } from 'node:test';
import assert from 'node:assert/strict';
import { budgetDollars } from '../../../web/desktop/core/state.js';
import { chosenTab, consoleSize, diagnosticsText, guardLimit, historyDays, infoText, versionText } from '../../../web/desktop/settings/settings_rules.js';

test('the number fields: days and console size fall back when out of range; limits and budget', () => {
  const cases = [
    [historyDays, ['400', '0', '12.6', '365', '1', '', 'abc'], [30, 30, 13, 365, 1, 30, 30]],
    [consoleSize, ['30', '8', '9', '24.4', '12.5', ''], [13, 13, 9, 24, 13, 13]],
    [guardLimit, ['', '  ', '0', '-5', '12.5', 'x'], [undefined, undefined, 0, 0, 12.5, 0]],
    [budgetDollars, ['7.456', '0', '-3', '', 'x', '0.004', '12'], [7.46, null, null, null, null, null, 12]],
  ];
  for (const [rule, inputs, outputs] of cases) {
    assert.deepEqual(inputs.map(rule), outputs, rule.name);
  }
});

test('the settings pane to open: the asked one, else the remembered one, else General', () => {
  assert.equal(chosenTab('shortcuts', 'guide'), 'shortcuts');
  assert.equal(chosenTab(undefined, 'guide'), 'guide');
  assert.equal(chosenTab(undefined, null), 'general');
  assert.equal(chosenTab('nope', 'guide'), 'general');
});

test('diagnostics: the back end report, one line per session, then the counts', () => {
  const records = [
    { id: '0123456789abcdef', status: 'needs', unread: 2, running: true, hasTranscript: true, cwd: '/w/app' },
    { id: 'fedcba98', status: 'suspended', external: true, cwd: '/w/b' },
  ];
  assert.equal(
    diagnosticsText('version 0.15.2\nlog tail', records, { workspaces: 3, pastKnown: 41, focused: false }),
    [
      'version 0.15.2',
      'log tail',
      '',
      '---- sessions in the sidebar (2) ----',
      '01234567  needs     unread=2 running=true external=false transcript=true  /w/app',
      'fedcba98  suspended unread=0 running=false external=true transcript=false  /w/b',
      'workspaces: 3 · past sessions known: 41 · window focused: false',
    ].join('\n'),
  );
});

test('the version line and the facts of Troubleshooting', () => {
  assert.equal(versionText('0.15.2', null), 'Tallowbrook 0.15.2');
  assert.equal(versionText('0.15.2', '0.16.0'), 'Tallowbrook 0.15.2 - version 0.16.0 is available');
  assert.equal(
    infoText({ version: '0.15.2', claude: null, hook_port: null, data_dir: '/d', log_file: '/d/logs/tallowbrook.log' }),
    'v0.15.2 · claude: NOT FOUND · hook port -\ndata: /d\nlog: /d/logs/tallowbrook.log',
  );
});
