// The rules of the settings fields and the texts of the settings dialog. DOM-free.
import { id8 } from '../core/hook_events.js';

export const SETTINGS_TABS = Object.freeze([
  ['general', 'General'],
  ['appearance', 'Appearance'],
  ['notifications', 'Notifications'],
  ['phone', 'Phone'],
  ['editor', 'Editor'],
  ['workspaces', 'Workspaces'],
  ['shortcuts', 'Shortcuts'],
  ['guide', 'Guide'],
  ['troubleshooting', 'Troubleshooting'],
]);

const TAB_KEYS = new Set(SETTINGS_TABS.map(([key]) => key));

// The pane to open: the one asked for, else the remembered one, else General.
export function chosenTab(asked, remembered) {
  const tab = asked ?? remembered ?? 'general';
  return TAB_KEYS.has(tab) ? tab : 'general';
}

// A whole number within low..high, else `usual`.
function wholeWithin(value, low, high, usual) {
  const text = typeof value === 'string' ? value.trim() : value;
  const number = text === '' || text === null || text === undefined ? NaN : Math.round(Number(text));
  return number >= low && number <= high ? number : usual;
}

export const historyDays = (value) => wholeWithin(value, 1, 365, 30);
export const consoleSize = (value) => wholeWithin(value, 9, 24, 13);

// A runaway-guard limit: blank is no setting (the default applies), else a number of at least 0.
export function guardLimit(value) {
  const text = String(value ?? '').trim();
  if (text === '') return undefined;
  const number = Number(text);
  return Number.isFinite(number) ? Math.max(0, number) : 0;
}

export function versionText(version, newer) {
  return `Tallowbrook ${version}${newer ? ` - version ${newer} is available` : ''}`;
}

export function infoText(app) {
  const claude = app?.claude || 'NOT FOUND';
  const port = app?.hook_port ?? '-';
  return `v${app?.version ?? ''} · claude: ${claude} · hook port ${port}\ndata: ${app?.data_dir ?? ''}\nlog: ${app?.log_file ?? ''}`;
}

function sessionLine(record) {
  const status = String(record.status ?? '').padEnd(9);
  const flags = `unread=${Number(record.unread) || 0} running=${Boolean(record.running)} external=${Boolean(record.external)} transcript=${Boolean(record.hasTranscript)}`;
  return `${id8(record.id)}  ${status} ${flags}  ${record.cwd ?? ''}`;
}

// The back end's report and what only the page knows: its sessions and a few counts.
export function diagnosticsText(report, records, { workspaces, pastKnown, focused }) {
  return [
    String(report ?? ''),
    '',
    `---- sessions in the sidebar (${records.length}) ----`,
    ...records.map(sessionLine),
    `workspaces: ${workspaces} · past sessions known: ${pastKnown} · window focused: ${Boolean(focused)}`,
  ].join('\n');
}
