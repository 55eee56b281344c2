// The session header as a pane of the window: the bar and its buttons, the More menu, Remote Control
// (its checks, the indicator, turning it off), rewind, and "What Claude loads here".
//
// It provides { bar, openRules(id), turnRemoteOff(id, fromAction), canRewind(id), rewindSession(id) }.
// Later parts add themselves to the bar with one call each: `bar.slot('btnPlan' | 'btnChanges' |
// 'barPhone' | 'btnCode', {render(record, element) -> shown, click(record, event)})` and
// `bar.menuItem('commit' | 'localHistory' | 'tries', {shown(record), run(record)})`.
import './header.css';
import { openUrl } from '../../shared/bridge.js';
import { editorArgs } from '../core/editor.js';
import { errorText } from '../core/errors.js';
import { id8 } from '../core/hook_events.js';
import { BAR_SLOTS, createBarSlots, fillBar, renderBar } from './bar.js';
import { REMOTE_PANEL_OPEN, rewindRefusal, turnOffRefusal } from './model.js';
import { createMoreMenu } from './more_menu.js';
import { createRemoteWatch } from './remote_watch.js';
import { createRulesDialog } from './rules_dialog.js';

const PANEL_NOTE_MS = 9000;
// Views that turning Remote Control off closes, so that the console is in front.
const VIEWS_IN_FRONT = ['planview', 'turnview', 'tryview', 'jobview', 'codeview', 'gitview', 'commitview'];

// At registration, before start-up: the bar's elements exist before any pane looks for them.
function setupHeader(page) {
  fillBar(page.doc);
  return { bar: createBarSlots() };
}

function buildHeader(page, panes, { bar }) {
  const { doc } = page;
  const invoke = (name, args = {}) => page.call(name, args);
  const activeId = () => page.sessions.activeId;
  const button = (id, run) => doc.getElementById(id).addEventListener('click', (event) => {
    const record = page.sessions.active();
    if (record) run(record, event);
  });

  const remote = createRemoteWatch({
    model: page.sessions,
    invoke,
    log: page.log,
    renderAll: () => page.renderAll(),
    timers: page.win,
  });

  const rules = createRulesDialog({
    invoke,
    openFile: (path) =>
      invoke('open_in_editor', editorArgs(page.state.settings, path)).catch((error) =>
        page.showNote(`Could not open the file: ${errorText(error)}`, 'err'),
      ),
    log: page.log,
    onClose: () => page.consoles.focus(activeId()),
  });
  const header = { bar, remote, openRules, turnRemoteOff, canRewind, rewindSession };
  createMoreMenu(page, header, panes);

  // Claude Code takes a slash command as typed: the text, then Enter on its own.
  async function typeCommand(id, text) {
    try {
      await invoke('session_write', { id, data: text });
      await invoke('session_write', { id, data: '\r' });
    } catch (error) {
      page.log('warn', `${text} ${id8(id)}: ${errorText(error)}`);
    }
  }

  function openRules(id = activeId()) {
    const record = page.sessions.get(id);
    if (record) rules.open(record.cwd);
  }

  function turnRemoteOff(id = activeId(), fromAction = false) {
    const record = page.sessions.get(id);
    if (!record) return;
    const refusal = turnOffRefusal(record, Boolean(remote.state(id)), fromAction);
    if (refusal !== null) {
      if (refusal) page.showNote(refusal);
      return;
    }
    if (VIEWS_IN_FRONT.some((view) => page.views.isOpen(view))) page.selectSession(id);
    typeCommand(id, '/remote-control');
    page.consoles.focus(id);
    page.showNote(REMOTE_PANEL_OPEN, 'warn', PANEL_NOTE_MS);
    remote.afterTurnOff(id);
  }

  // Whether Claude's /rewind can be typed into the session's console now.
  function canRewind(id) {
    const record = page.sessions.get(id);
    return Boolean(record) && rewindRefusal(record) === null;
  }

  function rewindSession(id = activeId()) {
    const record = page.sessions.get(id);
    if (!record) return;
    const refusal = rewindRefusal(record);
    if (refusal !== null) {
      page.showNote(refusal);
      return;
    }
    page.selectSession(id);
    typeCommand(id, '/rewind');
  }

  button('btnRemoteOpen', (record) => {
    const url = remote.state(record.id)?.url;
    if (url) openUrl(url).catch((error) => page.showNote(`Could not open the link: ${errorText(error)}`, 'err'));
  });
  button('btnRemoteOff', (record) => turnRemoteOff(record.id, false));
  button('btnResume', (record) => page.resumeSession(record));
  button('btnClose', (record) => panes.sessions.closeSession(record.id));
  for (const id of BAR_SLOTS) button(id, (record, event) => bar.slots.get(id)?.click?.(record, event));

  page.keys.bind('rules', () => openRules());
  page.keys.bind('remoteOff', () => turnRemoteOff(activeId(), true));
  page.keys.bind('rewind', () => rewindSession());

  page.on('render', () => renderBar(page, bar, remote.state));
  return header;
}

export const headerPane = {
  id: 'header',
  needs: ['console', 'sessions'],
  provides: ['bar', 'openRules', 'turnRemoteOff', 'canRewind', 'rewindSession'],
  setup: setupHeader,
  build: buildHeader,
  hooks: {
    remoteCheck: (header, id) => header.remote.check(id),
    remoteSweep: (header) => header.remote.sweep(),
  },
};
