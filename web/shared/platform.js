// The computer's platform and the key names and texts that depend on it.
// The only state in the shared module: set once from app_info.

let current = 'windows';

export function setPlatform(os) {
  current = os === 'macos' || os === 'linux' ? os : 'windows';
}

export function platform() {
  return current;
}

export function isMac() {
  return current === 'macos';
}

export function pathsIgnoreCase() {
  return current !== 'linux';
}

export function anyCommandKey(event) {
  return Boolean(event?.ctrlKey || (isMac() && event?.metaKey));
}

export function primaryKey(event) {
  return Boolean(isMac() ? event?.metaKey : event?.ctrlKey);
}

export function keyText(text) {
  if (!isMac()) return text;
  return String(text)
    .replace(/Ctrl\+(?!Tab\b|Shift\+Tab\b)/g, 'Cmd+')
    .replace(/Alt(?=\+| or a function key)/g, 'Option');
}

const BY_PLATFORM = {
  windows: {
    trash: 'Recycle Bin',
    fileManager: 'Explorer',
    dictation: { button: true, hint: 'Press Win+H in this box instead.' },
  },
  macos: {
    trash: 'Trash',
    fileManager: 'Finder',
    dictation: { button: false, hint: 'To dictate, press the microphone key (F5) or Fn twice in this box.' },
  },
  linux: {
    trash: 'trash',
    fileManager: 'your file manager',
    dictation: { button: false, hint: '' },
  },
};

export function trashName() {
  return BY_PLATFORM[current].trash;
}

export function fileManagerName() {
  return BY_PLATFORM[current].fileManager;
}

export function clipboardHint() {
  if (isMac()) return 'Cmd+C copies the selected text and Cmd+V pastes; Ctrl+C always goes to Claude.';
  return 'Ctrl+C copies when text is selected (otherwise it interrupts Claude); Ctrl+V pastes.';
}

export function dictationHint() {
  return { ...BY_PLATFORM[current].dictation };
}
