import { test } from 'node:test';
import assert from 'node:assert/strict';
import { groupedRows, infoText, rulesTab } from '../../../../web/desktop/header/rules_model.js';

test('rows are grouped in the tab order, empty and unknown groups left out, each row as it came', () => {
  const tab = rulesTab('rules');
  const rows = [
    { group: 'user', label: 'CLAUDE.md (all projects)', path: '/h/.claude/CLAUDE.md', bytes: 3, lines: 1 },
    { group: 'project', label: 'CLAUDE.md (p)', path: '/p/CLAUDE.md', bytes: 0, lines: 0 },
    { group: 'elsewhere', label: 'x', path: '/x', lines: 2 },
    { group: 'project', label: 'CLAUDE.local.md (p)', path: '/p/CLAUDE.local.md', lines: 12 },
  ];
  const grouped = groupedRows(tab, rows);
  assert.deepEqual(
    grouped.map((group) => [group.heading, group.rows.map((row) => `${row.title} | ${row.meta.join(' | ')} | ${row.path}`)]),
    [
      ['This project and the folders above it', ['CLAUDE.md (p) | 0 lines | /p/CLAUDE.md', 'CLAUDE.local.md (p) | 12 lines | /p/CLAUDE.local.md']],
      ['All projects', ['CLAUDE.md (all projects) | 1 line | /h/.claude/CLAUDE.md']],
    ],
  );
  assert.equal(infoText(tab, '/p', grouped), 'Claude loads these for sessions in /p. Open one to read or edit it.');
  assert.equal(infoText(tab, '/p', groupedRows(tab, [])), "No CLAUDE.md, rule or memory files apply to /p. Claude's /init creates a CLAUDE.md.");
});

test('skills, commands and agents read as Claude offers them', () => {
  const tab = rulesTab('skills');
  const [group] = groupedRows(tab, [
    { kind: 'command', group: 'plugin', name: 'deploy', description: 'Ships it', source: 'tools', path: '/t/commands/deploy.md' },
    { kind: 'agent', group: 'plugin', name: 'helper', description: '', source: '', path: '/t/agents/helper.md' },
  ]);
  assert.equal(group.heading, 'From plugins that are switched on');
  assert.deepEqual(group.rows.map((row) => [row.title, row.meta, row.detail]), [
    ['/deploy', ['command, tools'], 'Ships it'],
    ['helper', ['agent'], ''],
  ]);
  assert.equal(infoText(tab, '/p', []), 'No skills, commands or agents are set up for /p.');
});

test('MCP rows show name, state and how they are reached; the note says only names are shown', () => {
  const tab = rulesTab('mcp');
  const grouped = groupedRows(tab, [
    { name: 'db', group: 'folder', transport: 'http', target: 'db.example:8443', state: 'off', path: '/h/.claude.json' },
    { name: 'local', group: 'project', transport: 'stdio', target: '', state: 'asks on first use', path: '/p/.mcp.json' },
  ]);
  assert.deepEqual(grouped.map((group) => group.heading), ['This project (.mcp.json)', 'This folder only']);
  assert.deepEqual(grouped[1].rows[0].meta, ['off', 'http: db.example:8443']);
  assert.deepEqual(grouped[0].rows[0].meta, ['asks on first use', 'stdio']);
  assert.match(infoText(tab, '/p', grouped), /^MCP servers set up for \/p\. Only names are shown - never arguments, environment or headers\. .*\/mcp in a console shows everything that is connected\.$/);
  assert.match(infoText(tab, '/p', []), /^No MCP servers are set up in files for \/p\. .*\/mcp in a console shows them\.$/);
});
