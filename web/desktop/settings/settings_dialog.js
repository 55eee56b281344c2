// The Settings dialog (`dlgSettings`): a vertical tab list and one pane per tab. This module owns
// the panes General, Appearance, Notifications, Editor, Workspaces and Troubleshooting; other
// parts mount theirs (Shortcuts, Guide, and Phone later) with `mount`.
import { autostart, openDialog } from '../../shared/bridge.js';
import { html, render } from '../../shared/html.js';
import { THEMES } from '../../shared/model.js';
import { errorText } from '../core/errors.js';
import { LOCAL_KEYS } from '../core/local.js';
import { pathKey } from '../core/paths.js';
import { seedRoots } from '../core/workspaces.js';
import { budgetDollars } from '../core/state.js';
import { SETTINGS_TABS, chosenTab, consoleSize, guardLimit, historyDays, infoText, versionText } from './settings_rules.js';

const FONTS = ['Cascadia Mono', 'Cascadia Code', 'JetBrains Mono', 'Consolas', 'Fira Code', 'IBM Plex Mono', 'DejaVu Sans Mono', 'Liberation Mono'];

const EDITORS = [
  ['auto', 'First one found (VS Code, PyCharm, IDEA)'],
  ['vscode', 'VS Code'],
  ['pycharm', 'PyCharm'],
  ['idea', 'IntelliJ IDEA'],
  ['default', "The system's default app"],
  ['custom', 'A custom command'],
];

const HOOKS_HELP =
  html`Adds Tallowbrook's status hook to <code id="setUserSettings"></code> (backup kept). Without it, only sessions started here are tracked.`;

const check = (id, label) => html`<label class="set-check"><input type="checkbox" id="${id}"> <span>${label}</span></label>`;
const note = (text) => html`<p class="set-note">${text}</p>`;
const options = (list) => list.map(([value, label]) => html`<option value="${value}">${label}</option>`);

const PANES = {
  general: html`<h3>General</h3>
    ${check('setAutostart', 'Start Tallowbrook when you log in (in the tray)')}
    ${check('setGlobal', 'Track sessions started in plain terminals too')}
    <p id="setGlobalHelp" class="set-note">${HOOKS_HELP}</p>
    <h4>Updates</h4>
    <div class="set-row"><span id="setVersion"></span><button id="setWhatsNew" type="button">What's new</button><button id="setCheckUpdate" type="button">Check for updates</button></div>
    <p id="setUpdateMsg" class="set-note">Tallowbrook checks for a new version a few times a day. Nothing is installed without your click.</p>
    <h4>File history</h4>
    ${check('setHistory', "Take a snapshot of the repository's files before every prompt")}
    <label class="set-row">Keep automatic snapshots for <input id="setHistoryDays" class="set-num" type="number" min="1" max="365" step="1"> days</label>
    ${note('Snapshots include files that were never committed, so a deleted or overwritten file can be brought back. They are stored apart from your repositories; ones you save by hand are kept until you delete them.')}`,
  appearance: html`<h3>Appearance</h3>
    <label class="set-field"><span>Theme</span><select id="setTheme"></select></label>
    <label class="set-field"><span>Rows</span><select id="setDensity">${options([['comfortable', 'Comfortable (two lines)'], ['compact', 'Compact (one line)']])}</select></label>
    <h4>Console</h4>
    <label class="set-field"><span>Font</span><input id="setTermFont" type="text" list="setFontList" autocomplete="off" spellcheck="false" placeholder="Cascadia Mono"></label>
    <datalist id="setFontList">${FONTS.map((font) => html`<option value="${font}">`)}</datalist>
    <label class="set-field"><span>Size</span><input id="setTermSize" class="set-num" type="number" min="9" max="24" step="1"></label>
    ${note('A theme recolours the app and the console together. With a light theme, set Claude\'s own theme to match: type /theme in a console.')}`,
  notifications: html`<h3>Notifications</h3>
    ${check('setNotifyNeeds', 'Notify and mark the window when a session needs me')}
    ${check('setNotifyDone', "Also notify when a session finishes while I'm not looking at it")}
    ${note('Without the second option a finished session just gets a badge. Each scheduled job has its own notify rule in the job editor.')}
    <h4>Runaway guard</h4>
    <label class="set-field"><span>Tool calls in one turn</span><input id="setGuardTools" class="set-num" type="number" min="0" placeholder="500"></label>
    <label class="set-field"><span>Cost of one turn ($)</span><input id="setGuardCost" class="set-num" type="number" min="0" step="any" placeholder="50"></label>
    ${check('setGuardStop', 'Also interrupt it')}
    ${note('When a single turn passes either limit you get one alert, and the row says why. 0 turns a limit off. Interrupting presses Esc in that console.')}
    <h4>Daily budget</h4>
    <label class="set-row">Alert me once when a day's cost passes $<input id="setBudget" class="set-num" type="number" min="0" step="any" placeholder="no alert"></label>
    ${note('Cost is counted at API prices - see the Usage panel.')}`,
  editor: html`<h3>Editor</h3>
    <label class="set-field"><span>Open files in</span><select id="setEditor">${options(EDITORS)}</select></label>
    <label class="set-field"><span>Custom command</span><input id="setEditorCustom" type="text" autocomplete="off" spellcheck="false"></label>
    ${note('Ctrl+click a file path in a console to open it at that line. The custom command can use {file}, {line} and {col}.')}`,
  workspaces: html`<h3>Workspaces</h3>
    <div id="setRoots" class="set-roots"></div>
    <div class="set-row"><button id="setAddRoot" type="button">＋ Add workspace folder</button><button id="setFindRoots" type="button">Find workspaces</button></div>
    ${note('Sessions are grouped under these folders. The Git, Roadmaps and Usage panels look inside them.')}`,
  troubleshooting: html`<h3>Troubleshooting</h3>
    <div class="set-row"><button id="setDiag" type="button">Copy diagnostics</button><button id="setLogs" type="button">Open logs folder</button></div>
    <pre id="setInfo" class="set-info"></pre>
    ${note('Diagnostics hold the version, paths and the last log lines - never prompts or conversation text.')}`,
};

function markup() {
  const tabs = SETTINGS_TABS.map(
    ([key, label]) => html`<button type="button" role="tab" class="stab" data-tab="${key}" id="stab-${key}" aria-controls="spane-${key}">${label}</button>`,
  );
  const panes = SETTINGS_TABS.map(
    ([key]) => html`<section class="spane" role="tabpanel" id="spane-${key}" data-pane="${key}" aria-labelledby="stab-${key}" hidden>${PANES[key] ?? ''}</section>`,
  );
  return html`<div class="settings">
    <div id="stabs" class="stabs" role="tablist" aria-orientation="vertical">${tabs}</div>
    <div class="spanes">${panes}</div>
  </div>
  <div class="dlg-buttons"><button type="button" class="primary" data-close>Done</button></div>`;
}

// `text`: a function whose answer (or promise of one) is put on the clipboard. The write starts
// before anything is awaited: the browser allows it only while the click or key press that asked
// for it is being handled, and the text comes from the back end later.
async function copyText(win, text) {
  const { ClipboardItem, Blob } = win;
  const clipboard = win.navigator.clipboard;
  try {
    if (ClipboardItem) {
      const blob = Promise.resolve().then(text).then((value) => new Blob([value], { type: 'text/plain' }));
      await clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    } else {
      await clipboard.writeText(await text());
    }
    return { ok: true };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

// The tabs down the dialog's side; the chosen one is remembered in the web view's storage.
function createTabs(sd) {
  const { page, dialog, $, mounted } = sd;
  const tabButtons = () => [...dialog.querySelectorAll('.stab')].filter((button) => !button.hidden);

  function showTab(key, focus = false) {
    sd.tab = key;
    for (const button of dialog.querySelectorAll('.stab')) {
      const on = button.dataset.tab === key;
      button.setAttribute('aria-selected', String(on));
      button.tabIndex = on ? 0 : -1;
      button.classList.toggle('on', on);
    }
    for (const pane of dialog.querySelectorAll('.spane')) pane.hidden = pane.dataset.pane !== key;
    page.local.set(LOCAL_KEYS.settingsTab, key);
    mounted.get(key)?.shown?.();
    if (focus) $(`stab-${key}`)?.focus();
  }

  $('stabs').addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.stab') : null;
    if (button) showTab(button.dataset.tab);
  });
  $('stabs').addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const buttons = tabButtons();
    const at = buttons.findIndex((button) => button.dataset.tab === sd.tab);
    const next = buttons[(at + (event.key === 'ArrowDown' ? 1 : -1) + buttons.length) % buttons.length];
    showTab(next.dataset.tab, true);
  });
  return { showTab };
}

// The fields as the settings, the application's facts and the history configuration have them.
function createFilling(sd) {
  const { page, $, settings } = sd;

  function fillTheme() {
    const select = $('setTheme');
    render(
      select,
      html`${THEMES.map((theme) => html`<option value="${theme.id}">${theme.name}</option>`)}<option value="system">Follow the system (Zureve light / dark)</option>`,
    );
    select.value = settings().theme ?? 'zureve-dark';
  }

  function fillFields() {
    const s = settings();
    $('setBudget').value = s.dailyBudget ?? '';
    $('setGuardTools').value = s.guardTools ?? '';
    $('setGuardCost').value = s.guardCost ?? '';
    $('setGuardStop').checked = Boolean(s.guardStop);
    fillTheme();
    $('setDensity').value = s.density === 'compact' ? 'compact' : 'comfortable';
    $('setEditor').value = EDITORS.some(([key]) => key === s.editor) ? s.editor : 'auto';
    $('setEditorCustom').value = s.editorCustom ?? '';
    $('setEditorCustom').disabled = $('setEditor').value !== 'custom';
    $('setTermFont').value = s.termFont ?? '';
    $('setTermSize').value = s.termSize ?? 13;
    $('setNotifyNeeds').checked = s.notifyNeeds !== false;
    $('setNotifyDone').checked = Boolean(s.notifyDone);
    $('setGlobal').checked = Boolean(page.app?.global_hooks);
    hooksHelp();
  }

  function hooksHelp(error = null) {
    const help = $('setGlobalHelp');
    help.classList.toggle('set-error', error !== null);
    if (error !== null) {
      help.textContent = `Could not change ${page.app?.user_settings ?? ''}: ${error}`;
      return;
    }
    render(help, HOOKS_HELP);
    $('setUserSettings').textContent = page.app?.user_settings ?? '';
  }

  async function readAutostart() {
    try {
      $('setAutostart').checked = Boolean(await autostart.isEnabled());
    } catch {
      $('setAutostart').checked = false;
    }
  }

  function fillHistory() {
    $('setHistory').checked = page.historyConfig?.enabled !== false;
    $('setHistoryDays').value = page.historyConfig?.keep_days ?? 30;
  }

  async function readHistory() {
    try {
      const config = await page.call('history_config', {});
      if (config && typeof config === 'object') page.historyConfig = config;
    } catch (error) {
      page.log('warn', `history config: ${errorText(error)}`);
    }
    fillHistory();
  }

  function showVersion() {
    $('setVersion').textContent = versionText(page.app?.version ?? '', sd.updates.available());
  }
  return { fillFields, hooksHelp, readAutostart, fillHistory, readHistory, showVersion };
}

// The workspace folders: listed, removed, added by hand and found from past sessions and projects.
function wireWorkspaces(sd) {
  const { page, $ } = sd;

  function drawRoots() {
    const roots = page.state.roots;
    render(
      $('setRoots'),
      roots.length
        ? roots.map(
            (root, i) =>
              html`<div class="set-root"><span class="set-root-path" title="${root}">${root}</span><button type="button" data-remove="${i}">Remove</button></div>`,
          )
        : html`<div class="muted">No workspaces yet.</div>`,
    );
  }

  function rootsChanged() {
    drawRoots();
    page.renderAll();
    page.saveSoon();
  }

  function addRoots(folders) {
    const known = new Set(page.state.roots.map(pathKey));
    const fresh = folders.filter((folder) => {
      const key = pathKey(folder);
      if (known.has(key)) return false;
      known.add(key);
      return true;
    });
    page.state.roots.push(...fresh);
    return fresh.length;
  }

  $('setRoots').addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-remove]') : null;
    if (!button) return;
    page.state.roots.splice(Number(button.dataset.remove), 1);
    rootsChanged();
  });
  $('setAddRoot').addEventListener('click', async () => {
    let folder = null;
    try {
      folder = await openDialog({ directory: true, title: 'Add a workspace folder' });
    } catch (error) {
      page.log('warn', `add workspace: ${errorText(error)}`);
    }
    if (typeof folder !== 'string' || !folder) return;
    addRoots([folder]);
    rootsChanged();
  });
  $('setFindRoots').addEventListener('click', async () => {
    const [past, folders] = await Promise.all([
      page.backend.read('past_sessions', { limit: 400 }, [], 'workspaces'),
      page.backend.read('project_folders', {}, [], 'workspaces'),
    ]);
    const added = addRoots(seedRoots(past, folders));
    $('setFindRoots').textContent = added ? `Added ${added}` : 'Nothing new found';
    rootsChanged();
  });
  return { drawRoots };
}

// Every field takes effect at once: the settings are saved, the look restyled, the back end told.
function wireFields(sd, filling, { diagnostics, openLogs }) {
  const { page, $, settings } = sd;
  const { hooksHelp, readAutostart, fillHistory, showVersion } = filling;

  const on = (id, type, fn) => $(id).addEventListener(type, fn);
  const saved = (fn) => () => {
    fn();
    page.saveSoon();
  };

  async function setHistory() {
    const days = historyDays($('setHistoryDays').value);
    $('setHistoryDays').value = days;
    const enabled = $('setHistory').checked;
    try {
      await page.call('history_set_config', { enabled, keepDays: days });
      page.historyConfig = { enabled, keep_days: days };
    } catch (error) {
      page.log('warn', `history config: ${errorText(error)}`);
      fillHistory();
    }
  }
  on('setHistory', 'change', setHistory);
  on('setHistoryDays', 'change', setHistory);

  for (const [id, key] of [
    ['setGuardTools', 'guardTools'],
    ['setGuardCost', 'guardCost'],
  ]) {
    on(
      id,
      'change',
      saved(() => {
        const limit = guardLimit($(id).value);
        if (limit === undefined) delete settings()[key];
        else settings()[key] = limit;
        $(id).value = limit ?? '';
      }),
    );
  }
  on('setGuardStop', 'change', saved(() => (settings().guardStop = $('setGuardStop').checked)));
  on('setBudget', 'change', () => {
    page.setDailyBudget($('setBudget').value);
    $('setBudget').value = budgetDollars($('setBudget').value) ?? '';
  });
  on(
    'setEditor',
    'change',
    saved(() => {
      settings().editor = $('setEditor').value;
      $('setEditorCustom').disabled = $('setEditor').value !== 'custom';
    }),
  );
  on('setEditorCustom', 'change', saved(() => (settings().editorCustom = $('setEditorCustom').value.trim())));
  const restyled = (fn) =>
    saved(() => {
      fn();
      page.applyTheme();
    });
  on(
    'setDensity',
    'change',
    restyled(() => {
      settings().density = $('setDensity').value;
      page.renderAll();
    }),
  );
  on('setTermFont', 'change', restyled(() => (settings().termFont = $('setTermFont').value.trim())));
  on(
    'setTermSize',
    'change',
    restyled(() => {
      settings().termSize = consoleSize($('setTermSize').value);
      $('setTermSize').value = settings().termSize;
    }),
  );
  on('setTheme', 'change', restyled(() => (settings().theme = $('setTheme').value)));
  on('setNotifyNeeds', 'change', saved(() => (settings().notifyNeeds = $('setNotifyNeeds').checked)));
  on('setNotifyDone', 'change', saved(() => (settings().notifyDone = $('setNotifyDone').checked)));

  on('setAutostart', 'change', async () => {
    try {
      if ($('setAutostart').checked) await autostart.enable();
      else await autostart.disable();
    } catch (error) {
      page.log('warn', `autostart: ${errorText(error)}`);
    }
    await readAutostart();
  });

  on('setGlobal', 'change', async () => {
    const box = $('setGlobal');
    const wanted = box.checked;
    try {
      const present = Boolean(await page.call('global_hooks_set', { enable: wanted }));
      box.checked = present;
      if (page.app) page.app.global_hooks = present;
      hooksHelp();
    } catch (error) {
      box.checked = !wanted;
      hooksHelp(errorText(error));
    }
  });

  on('setWhatsNew', 'click', () => page.keys.run('whatsNew'));
  on('setCheckUpdate', 'click', async () => {
    const button = $('setCheckUpdate');
    button.disabled = true;
    $('setUpdateMsg').textContent = 'Checking...';
    try {
      $('setUpdateMsg').textContent = await sd.updates.check(true);
    } finally {
      button.disabled = false;
      showVersion();
    }
  });

  on('setDiag', 'click', async () => {
    const result = await copyText(page.win, diagnostics);
    $('setDiag').textContent = result.ok ? 'Copied - paste it to Claude' : `Copy failed: ${result.error}`;
  });
  on('setLogs', 'click', () => openLogs());
}

// ctx: page (the page core), diagnostics() -> the text to copy, openLogs(), updates (the updates pane).
export function createSettingsDialog(page, { diagnostics, openLogs, updates }) {
  const { doc } = page;
  const dialog = doc.getElementById('dlgSettings');
  dialog.classList.add('settings-dialog');
  render(dialog, markup());
  const $ = (id) => doc.getElementById(id);
  const sd = { page, dialog, $, settings: () => page.state.settings, updates, mounted: new Map(), tab: 'general' };
  const { mounted } = sd;
  const tabs = createTabs(sd);
  const filling = createFilling(sd);
  const workspaces = wireWorkspaces(sd);
  wireFields(sd, filling, { diagnostics, openLogs });

  const holdsEscape = () => [...mounted.values()].some((pane) => pane.holdsEscape?.());
  dialog.addEventListener('cancel', (event) => {
    if (holdsEscape()) event.preventDefault();
  });
  // The web view's search fields keep every Escape to empty themselves: in an empty one it closes the
  // dialog, as it does everywhere else in it.
  dialog.addEventListener('keydown', (event) => {
    const field = event.target;
    if (event.key !== 'Escape' || field?.type !== 'search' || field.value !== '' || holdsEscape()) return;
    event.preventDefault();
    dialog.close();
  });
  dialog.addEventListener('close', () => {
    for (const pane of mounted.values()) pane.closed?.();
    if (!doc.querySelector('dialog[open]') && page.sessions.activeId) page.consoles.focus(page.sessions.activeId);
  });

  async function open(pane) {
    const facts = await page.backend.read('app_info', {}, null, 'settings');
    if (facts && typeof facts === 'object') page.app = facts;
    const key = chosenTab(pane, page.local.get(LOCAL_KEYS.settingsTab, null));
    tabs.showTab(mounted.has(key) || PANES[key] ? key : 'general');
    filling.fillFields();
    filling.readAutostart();
    workspaces.drawRoots();
    $('setFindRoots').textContent = 'Find workspaces';
    for (const mountedPane of mounted.values()) mountedPane.opened?.();
    filling.showVersion();
    filling.fillHistory();
    filling.readHistory();
    $('setInfo').textContent = infoText(page.app);
    $('setDiag').textContent = 'Copy diagnostics';
    if (!dialog.open) dialog.showModal();
    // Asked for by name, a pane that is typed into (the guide's filter) takes the focus; else its tab.
    if (!(pane === sd.tab && mounted.get(sd.tab)?.focus?.())) $(`stab-${sd.tab}`)?.focus();
  }

  // The Phone tab shows once its pane is mounted.
  $('stab-phone').hidden = true;

  return {
    open,
    close: () => dialog.open && dialog.close(),
    isOpen: () => dialog.open,
    copyText: (text) => copyText(page.win, text),
    // A pane built by another part: build(section) once; opened() at every opening, shown() when
    // its tab is chosen, closed() when the dialog closes, holdsEscape() keeps the dialog open on Esc,
    // focus() -> whether it took the focus when the dialog was opened on it by name.
    mount(key, pane) {
      const section = $(`spane-${key}`);
      if (!section) throw new Error(`no settings pane ${key}`);
      $(`stab-${key}`).hidden = false;
      const built = pane.build?.(section) ?? pane;
      mounted.set(key, built);
      return built;
    },
  };
}
