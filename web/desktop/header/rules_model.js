// "What Claude loads here": the three tabs, their groups and texts, without the DOM.
import { countText } from '../core/formats.js';

const PROJECT_HEADING = 'This project and the folders above it';
const ACCOUNT_NOTE = 'Connectors of your Claude web account are not listed here';

export const RULES_TABS = Object.freeze([
  {
    key: 'rules',
    label: 'Rules and memory',
    command: 'session_rules',
    groups: [
      ['project', PROJECT_HEADING],
      ['rules', 'Rule files'],
      ['user', 'All projects'],
      ['memory', "Claude's memory for this project"],
    ],
    info: (folder, any) =>
      any
        ? `Claude loads these for sessions in ${folder}. Open one to read or edit it.`
        : `No CLAUDE.md, rule or memory files apply to ${folder}. Claude's /init creates a CLAUDE.md.`,
    view: (row) => ({ title: text(row.label), meta: [countText(Number(row.lines) || 0, 'line')], detail: '' }),
  },
  {
    key: 'skills',
    label: 'Skills, commands, agents',
    command: 'session_skills',
    groups: [
      ['project', PROJECT_HEADING],
      ['user', 'All projects'],
      ['plugin', 'From plugins that are switched on'],
    ],
    info: (folder, any) =>
      any
        ? `Skills, slash commands and subagents a session in ${folder} can use.`
        : `No skills, commands or agents are set up for ${folder}.`,
    view: (row) => ({
      title: row.kind === 'command' ? `/${text(row.name)}` : text(row.name),
      meta: [`${text(row.kind)}${row.source ? `, ${text(row.source)}` : ''}`],
      detail: text(row.description),
    }),
  },
  {
    key: 'mcp',
    label: 'MCP servers',
    command: 'session_mcp',
    groups: [
      ['project', 'This project (.mcp.json)'],
      ['folder', 'This folder only'],
      ['user', 'All projects'],
      ['plugin', 'From plugins'],
    ],
    info: (folder, any) =>
      any
        ? `MCP servers set up for ${folder}. Only names are shown - never arguments, environment or headers. ${ACCOUNT_NOTE}; /mcp in a console shows everything that is connected.`
        : `No MCP servers are set up in files for ${folder}. ${ACCOUNT_NOTE}; /mcp in a console shows them.`,
    view: (row) => ({
      title: text(row.name),
      meta: [text(row.state), `${text(row.transport)}${row.target ? `: ${text(row.target)}` : ''}`],
      detail: '',
    }),
  },
]);

function text(value) {
  return typeof value === 'string' ? value : '';
}

export function rulesTab(key) {
  return RULES_TABS.find((tab) => tab.key === key) ?? RULES_TABS[0];
}

// The rows of an answer in the tab's group order, each group with its heading; empty groups and rows
// of another group are left out. Rows keep the order they came in.
export function groupedRows(tab, rows) {
  const list = Array.isArray(rows) ? rows.filter((row) => row && typeof row === 'object') : [];
  return tab.groups
    .map(([group, heading]) => ({
      group,
      heading,
      rows: list.filter((row) => row.group === group).map((row) => ({ ...tab.view(row), path: text(row.path) })),
    }))
    .filter((part) => part.rows.length > 0);
}

export function infoText(tab, folder, grouped) {
  return tab.info(folder, grouped.length > 0);
}
