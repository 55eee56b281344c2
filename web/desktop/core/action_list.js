// Every command of the window as an action: its id, title, group and default keys, the keys that
// never change, and the user's changed shortcuts (`keymap` of the settings). DOM-free.
import { trashName } from '../../shared/model.js';

// The groups, in the order of the shortcut list's headings.
export const ACTION_GROUPS = Object.freeze(['Find', 'Sessions', 'This session', 'Git', 'Panels', 'App']);

const TABLE = [
  ['palette', 'Search Everywhere', 'Find', 'Ctrl+Shift+P'],
  ['actions', 'Find Action', 'Find', 'Ctrl+Shift+A'],
  ['search', 'Search conversations', 'Find', 'Ctrl+Shift+F'],
  ['new', 'New session', 'Sessions', 'Ctrl+Shift+N'],
  ['history', 'History - resume a past session', 'Sessions', 'Ctrl+Shift+H'],
  ['next', 'Jump to the session that needs you', 'Sessions', 'Ctrl+Shift+U'],
  ['templates', 'Run a session template', 'Sessions', 'Ctrl+Shift+R'],
  ['saveTemplate', "Save this session's setup as a template", 'Sessions', ''],
  ['compose', 'Compose a message', 'This session', 'Ctrl+Shift+M'],
  ['details', 'Show or hide the details drawer', 'This session', 'Ctrl+Shift+D'],
  ['changes', 'Show what the last prompt changed', 'This session', ''],
  ['plan', 'Show the plan or question', 'This session', ''],
  ['rules', 'Rules, skills and MCP servers', 'This session', ''],
  ['tries', 'Compare tries', 'This session', ''],
  ['rewind', 'Rewind in Claude', 'This session', ''],
  ['resume', 'Resume this session', 'This session', ''],
  ['rename', 'Rename this session', 'This session', ''],
  ['pin', 'Pin or unpin this session', 'This session', ''],
  ['unread', 'Mark this session unread', 'This session', ''],
  ['close', 'Close this session', 'This session', ''],
  ['delete', () => `Delete this session (conversation to the ${trashName()})`, 'This session', ''],
  ['remoteOff', 'Turn Remote Control off', 'This session', ''],
  ['code', 'Code of this repository - every file as a tree', 'Git', 'Ctrl+Shift+O'],
  ['commit', 'Commit changes', 'Git', 'Ctrl+Shift+K'],
  ['gitlog', 'Git log of this repository', 'Git', 'Ctrl+Shift+L'],
  ['localHistory', 'Local history of this folder', 'Git', 'Ctrl+Shift+Y'],
  ['snapshot', 'Save a snapshot now', 'Git', ''],
  ['review', 'Review this repository with Claude', 'Git', ''],
  ['readme', "Read this repository's README", 'Git', ''],
  ['panel-active', 'Show the Active panel', 'Panels', ''],
  ['panel-all', 'Show All Sessions', 'Panels', ''],
  ['panel-git', 'Show the Git panel', 'Panels', ''],
  ['panel-roadmaps', 'Show Roadmaps', 'Panels', ''],
  ['panel-activity', 'Show Activity', 'Panels', ''],
  ['panel-jobs', 'Show Jobs', 'Panels', ''],
  ['panel-usage', 'Show Usage', 'Panels', ''],
  ['panel-docs', 'Show Docs - the Markdown files of your repositories', 'Panels', ''],
  ['unreadOnly', 'Show only sessions that need you or are unread', 'Panels', ''],
  ['newJob', 'New scheduled job', 'App', ''],
  ['settings', 'Settings', 'App', ''],
  ['keymap', 'Keyboard shortcuts', 'App', ''],
  ['guide', 'Feature guide: what each panel can do', 'App', ''],
  ['whatsNew', "What's new in this version", 'App', ''],
  ['checkUpdate', 'Check for updates', 'App', ''],
  ['theme', 'Change the theme', 'App', ''],
  ['density', 'Switch between compact and comfortable rows', 'App', ''],
  ['templatesFolder', 'Open the templates folder', 'App', ''],
  ['diagnostics', 'Copy diagnostics', 'App', ''],
  ['logs', 'Open the logs folder', 'App', ''],
  ['quit', 'Quit Tallowbrook (ends all sessions)', 'App', ''],
];

// A title may follow the platform's words (the trash), so it is read when it is shown.
export const ACTIONS = Object.freeze(
  TABLE.map(([id, title, group, keys]) =>
    Object.freeze({
      id,
      group,
      keys,
      get title() {
        return typeof title === 'function' ? title() : title;
      },
    }),
  ),
);

export const ACTION_IDS = Object.freeze(ACTIONS.map((action) => action.id));

// Shown under "Always the same".
export const FIXED_KEYS = Object.freeze([
  ['Ctrl+1…9', 'Open the Nth active session'],
  ['Ctrl+Tab', 'Next active session (Ctrl+Shift+Tab: previous)'],
  ['Alt+1…9', 'Open the 1st to 9th panel, counted from the top of the rail; press again to hide it'],
  ['Shift, Shift', 'Search Everywhere'],
  ['Ctrl+C', 'Copy, when text is selected in the console'],
  ['Ctrl+V', 'Paste into the console'],
  ['Ctrl+click', 'Open a file path from the console in your editor'],
  ['Esc', 'Close the view that is open'],
]);

export function actionById(id) {
  return ACTIONS.find((action) => action.id === id) ?? null;
}

function ownEntry(keymap, id) {
  return keymap && typeof keymap === 'object' && Object.hasOwn(keymap, id) && typeof keymap[id] === 'string';
}

export function isChanged(keymap, id) {
  return ownEntry(keymap, id) && actionById(id) !== null;
}

// The keys an action answers to: its `keymap` entry when there is one ("" for none), else its default.
export function effectiveKeys(id, keymap) {
  if (ownEntry(keymap, id)) return keymap[id];
  return actionById(id)?.keys ?? '';
}

// The action a key text runs: the first in table order with those keys.
export function actionForKeys(keys, keymap) {
  if (!keys) return null;
  return ACTIONS.find((action) => effectiveKeys(action.id, keymap) === keys) ?? null;
}

// The keymap after giving `id` the keys `keys` ("" for none): an entry equal to the default is
// dropped, and an empty map is no map at all.
export function withBinding(keymap, id, keys) {
  const next = {};
  for (const [key, value] of Object.entries(keymap ?? {})) if (typeof value === 'string') next[key] = value;
  if (keys === (actionById(id)?.keys ?? '')) delete next[id];
  else next[id] = keys;
  return Object.keys(next).length ? next : undefined;
}
