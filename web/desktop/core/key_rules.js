// Key presses as texts, which keys a shortcut may take, and the double Shift. DOM-free: times are
// handed in.
import { keyText } from '../../shared/model.js';
import { actionForKeys } from './action_list.js';

const MODIFIERS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS']);

export function isModifierKey(event) {
  return MODIFIERS.has(String(event?.key ?? ''));
}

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

// Ctrl without Alt: {nth} for a digit 1..9 without Shift, {step} +1 or -1 for Ctrl+Tab and
// Ctrl+Shift+Tab, else null.
export function sessionSwitch(event) {
  if (!event?.ctrlKey || event.altKey) return null;
  if (event.key === 'Tab') return { step: event.shiftKey ? -1 : 1 };
  if (event.shiftKey) return null;
  const code = String(event.code ?? '');
  const text = /^Digit[0-9]$/.test(code) ? code.slice(5) : String(event.key ?? '');
  return /^[1-9]$/.test(text) ? { nth: Number(text) } : null;
}

// A key text taken apart: its modifiers and the key ("Ctrl+Shift++" is Ctrl, Shift and "+").
export function splitKeys(text) {
  let rest = String(text ?? '');
  const held = { ctrl: false, alt: false, shift: false };
  for (const [name, prefix] of [['ctrl', 'Ctrl+'], ['alt', 'Alt+'], ['shift', 'Shift+']]) {
    if (rest.startsWith(prefix) && rest.length > prefix.length) {
      held[name] = true;
      rest = rest.slice(prefix.length);
    }
  }
  return { ...held, key: rest };
}

const KEPT = /^(Ctrl|Alt)\+[1-9]$|^Ctrl\+(Shift\+)?Tab$/;

// Why the capture refuses `keys` for the action `id`, or null when it may take them.
export function captureRefusal(keys, id, keymap) {
  if (!keys) return 'Press a key together with Ctrl+Shift or Alt.';
  const shown = keyText(keys);
  if (KEPT.test(keys)) return `${shown} is kept for moving between sessions and panels.`;
  if (keys === 'Alt+F4') return `${keyText('Alt+F4')} closes the window.`;
  const { ctrl, alt, shift, key } = splitKeys(keys);
  if (!/^F([1-9]|1[0-2])$/.test(key) && !(ctrl && shift) && !alt) {
    return keyText("Use Ctrl+Shift, Alt or a function key - plain keys and plain Ctrl keys belong to Claude's console.");
  }
  const holder = actionForKeys(keys, keymap);
  if (holder && holder.id !== id) return `${shown} is already used by "${holder.title}". Change or remove that one first.`;
  return null;
}

export const DOUBLE_SHIFT_MS = 400;

// Two taps of Shift alone: `down(event)` for every key press, `up(event, now)` for every release;
// `up` answers true when the second of two taps is released within 400 ms of the first.
export function createDoubleShift(windowMs = DOUBLE_SHIFT_MS) {
  let armed = false;
  let lastRelease = null;
  return {
    down(event) {
      const bare = event.key === 'Shift' && !event.ctrlKey && !event.altKey && !event.metaKey;
      if (bare) {
        if (!event.repeat) armed = true;
        return;
      }
      armed = false;
      lastRelease = null;
    },
    up(event, now) {
      if (event.key !== 'Shift' || !armed) return false;
      armed = false;
      if (lastRelease !== null && now - lastRelease <= windowMs) {
        lastRelease = null;
        return true;
      }
      lastRelease = now;
      return false;
    },
  };
}
