// The settings pane Shortcuts: every action with its keys, grouped, filtered, changed by pressing
// the new keys, and the keys that never change.
import { html, render } from '../../shared/html.js';
import { keyText } from '../../shared/model.js';
import { ACTIONS, ACTION_GROUPS, FIXED_KEYS, effectiveKeys, isChanged, withBinding } from '../core/action_list.js';
import { captureRefusal, isModifierKey, pressedKeys } from '../core/key_rules.js';

const MARKUP = html`
  <h3>Shortcuts</h3>
  <div class="km-bar">
    <input id="keymapFilter" class="filter" type="search" placeholder="Filter commands" autocomplete="off" spellcheck="false">
    <button id="keymapReset" type="button">Reset all</button>
  </div>
  <div id="keymapErr" class="km-err" role="alert" hidden></div>
  <div id="keymapList" class="km-list"></div>
  <h4>Always the same</h4>
  <div class="km-fixed">${FIXED_KEYS.map(([keys, what]) => html`<span class="keys">${keyText(keys)}</span><span>${what}</span>`)}</div>`;

// Whether an action's row is shown for a filter: over "<title> <group> <keys>", lower-case.
export function rowMatches(action, keymap, filter) {
  const wanted = String(filter ?? '').trim().toLowerCase();
  if (!wanted) return true;
  return `${action.title} ${action.group} ${keyText(effectiveKeys(action.id, keymap))}`.toLowerCase().includes(wanted);
}

export function createShortcutsPane(page, section) {
  const { doc } = page;
  render(section, MARKUP);
  const filter = doc.getElementById('keymapFilter');
  const list = doc.getElementById('keymapList');
  const err = doc.getElementById('keymapErr');
  let capturing = null;
  // An Esc that ended a capture must not close the dialog as well.
  let escapeEnded = false;

  const keymap = () => page.state.settings.keymap;

  function showError(text) {
    err.textContent = text ?? '';
    err.hidden = !text;
  }

  function rowHtml(action) {
    const keys = effectiveKeys(action.id, keymap());
    const changed = isChanged(keymap(), action.id);
    const now = capturing === action.id;
    const shown = now ? 'press the keys...' : keys ? keyText(keys) : 'none';
    const second = changed
      ? html`<button type="button" data-km="reset" title="${`Back to the default (${action.keys ? keyText(action.keys) : 'none'})`}">Reset</button>`
      : html`<button type="button" data-km="remove" title="Remove the shortcut"${keys ? '' : html` disabled`}>Remove</button>`;
    return html`<div class="km-row${now ? ' capturing' : ''}" data-id="${action.id}">
      <span class="km-title">${action.title}${changed ? html` <span class="tag">changed</span>` : ''}</span>
      <span class="keys${keys || now ? '' : ' none'}">${shown}</span>
      <button type="button" data-km="change">${now ? 'Cancel' : 'Change'}</button>${second}</div>`;
  }

  function draw() {
    const groups = ACTION_GROUPS.map((group) => {
      const rows = ACTIONS.filter((action) => action.group === group && rowMatches(action, keymap(), filter.value));
      return rows.length ? html`<div class="km-group">${group}</div>${rows.map(rowHtml)}` : null;
    }).filter(Boolean);
    render(list, groups.length ? groups : html`<div class="muted">No command matches.</div>`);
  }

  function store(id, keys) {
    const next = withBinding(keymap(), id, keys);
    if (next) page.state.settings.keymap = next;
    else delete page.state.settings.keymap;
    changed();
  }

  function changed() {
    page.showNewKeys();
    draw();
    page.saveSoon();
  }

  function stop() {
    if (capturing === null) return;
    capturing = null;
    draw();
  }

  function key(event) {
    if (event.key === 'Escape' && !event.ctrlKey && !event.altKey && !event.shiftKey) {
      escapeEnded = true;
      page.win.setTimeout(() => (escapeEnded = false), 0);
      showError('');
      stop();
      return;
    }
    if (isModifierKey(event)) return;
    const keys = pressedKeys(event);
    const refusal = captureRefusal(keys, capturing, keymap());
    if (refusal) return showError(refusal);
    showError('');
    const id = capturing;
    capturing = null;
    store(id, keys);
  }

  page.keys.setCapture({ active: () => capturing !== null, key });

  list.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-km]') : null;
    const id = button?.closest('.km-row')?.dataset.id;
    if (!id) return;
    showError('');
    const action = ACTIONS.find((entry) => entry.id === id);
    if (button.dataset.km === 'change') {
      capturing = capturing === id ? null : id;
      draw();
    } else if (button.dataset.km === 'reset') {
      capturing = null;
      store(id, action.keys);
    } else if (button.dataset.km === 'remove') {
      capturing = null;
      store(id, '');
    }
  });
  filter.addEventListener('input', draw);
  doc.getElementById('keymapReset').addEventListener('click', () => {
    capturing = null;
    showError('');
    delete page.state.settings.keymap;
    changed();
  });

  return {
    // The dialog opens: no capture, no filter, the list drawn.
    reset() {
      capturing = null;
      filter.value = '';
      showError('');
      draw();
    },
    draw,
    stop,
    // Whether Esc belongs to the capture rather than to the dialog.
    holdsEscape: () => capturing !== null || escapeEnded,
  };
}
