// The keys the page answers itself. They work from anywhere in the window, the console included:
// the handler runs in the capture phase, before the terminal sees the key, and a key it takes
// never reaches the program in the console. The page's full shortcut list takes this table over;
// until then it holds only the keys of what is built.
import { keyText as platformKeyText } from '../../shared/model.js';

export const SHORTCUTS = Object.freeze([
  { id: 'new', keys: 'Ctrl+Shift+N' },
  { id: 'compose', keys: 'Ctrl+Shift+M' },
  { id: 'details', keys: 'Ctrl+Shift+D' },
  { id: 'code', keys: 'Ctrl+Shift+O' },
]);

const MODIFIERS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS']);

// The text of a key press: letters and digits from the physical key ("KeyX" gives "X"), else
// the key's value; a blank is "Space"; then Ctrl+, Alt+ and Shift+ for the modifiers held.
export function pressedKeys(event) {
  const key = String(event?.key ?? '');
  if (!key || MODIFIERS.has(key)) return '';
  const code = String(event?.code ?? '');
  let name;
  if (/^Key[A-Z]$/.test(code)) name = code.slice(3);
  else if (/^Digit[0-9]$/.test(code)) name = code.slice(5);
  else if (key === ' ') name = 'Space';
  else name = key.length === 1 ? key.toUpperCase() : key;
  return `${event.ctrlKey ? 'Ctrl+' : ''}${event.altKey ? 'Alt+' : ''}${event.shiftKey ? 'Shift+' : ''}${name}`;
}

// Alt with a digit 1..9 (neither Ctrl nor Shift held): the rail's pane of that position, else 0.
export function paneDigit(event) {
  if (!event?.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return 0;
  const code = String(event.code ?? '');
  const text = /^Digit[0-9]$/.test(code) ? code.slice(5) : String(event.key ?? '');
  return /^[1-9]$/.test(text) ? Number(text) : 0;
}

// The key text of a shortcut as the page shows it ("Cmd+" on macOS), or '' when it has none.
export function shortcutText(id) {
  const entry = SHORTCUTS.find((shortcut) => shortcut.id === id);
  return entry ? platformKeyText(entry.keys) : '';
}

// win: the window; blocked(): true while a modal dialog has the keyboard; panes: the rail's
// {count(), toggle(n)}. Actions are bound by id; a key whose action is not bound stays untaken.
export function createShortcuts({ win, blocked, panes }) {
  const actions = new Map();
  const byKeys = new Map(SHORTCUTS.map((shortcut) => [shortcut.keys, shortcut.id]));

  function take(event) {
    event.preventDefault();
    event.stopPropagation();
  }

  win.addEventListener(
    'keydown',
    (event) => {
      if (event.defaultPrevented || event.isComposing || blocked()) return;
      const digit = paneDigit(event);
      if (digit) {
        if (digit > panes.count()) return;
        take(event);
        panes.toggle(digit);
        return;
      }
      const run = actions.get(byKeys.get(pressedKeys(event)));
      if (!run) return;
      take(event);
      run();
    },
    true,
  );

  return {
    bind(id, run) {
      actions.set(id, run);
    },
  };
}
