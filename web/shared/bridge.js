// The pages' one road to the desktop shell: commands, events and the desktop operations.
// The shell injects the same library as window.__TB__; the pages use this copy.

export const HOST_EVENT = 'tb-host-event';

function messageHandler(win) {
  const handler = win.webkit?.messageHandlers?.tb;
  if (!handler) throw new Error('The desktop shell is not available.');
  return handler;
}

// Calls a back-end command; resolves with its result, rejects with its error text.
export async function invoke(cmd, args = {}, win = globalThis) {
  const text = await messageHandler(win).postMessage(JSON.stringify({ cmd: String(cmd), args: args ?? {} }));
  const answer = JSON.parse(text);
  if (answer.ok) return answer.result;
  throw answer.error;
}

// Calls `handler({event, payload})` for every back-end event of that name; returns the unlisten function.
// The shell hands every payload over as an object, parsed once for all the listeners.
export function listen(event, handler, win = globalThis) {
  const onEvent = (e) => {
    if (e.detail?.event === event) handler({ event, payload: e.detail.payload });
  };
  win.addEventListener(HOST_EVENT, onEvent);
  return () => win.removeEventListener(HOST_EVENT, onEvent);
}

// The shell calls `handler` before it quits and waits a moment at most for the promise it returns,
// so that what the page holds back (a save it has put off) is written.
export function onBeforeQuit(handler, win = globalThis) {
  win.__tbBeforeQuit = handler;
}

const operation = (name, args, win) => invoke(`plugin:${name}`, args ?? {}, win);

export const appWindow = {
  setTitle: (title, win) => operation('window|set_title', { title: String(title) }, win),
  // "dark", "light" or null (follow the system).
  setTheme: (theme, win) => operation('window|set_theme', { theme: theme ?? null }, win),
  // Files dropped on the window: handler({event, payload: {type: 'drop', paths, position: {x, y}}}).
  onDragDropEvent: (handler, win) => listen('drag-drop', handler, win),
};

export const notifications = {
  isPermissionGranted: (win) => operation('notification|is_permission_granted', {}, win),
  requestPermission: (win) => operation('notification|request_permission', {}, win),
  sendNotification: (options, win) =>
    operation('notification|notify', typeof options === 'string' ? { title: options } : options, win),
};

export const autostart = {
  enable: (win) => operation('autostart|enable', {}, win),
  disable: (win) => operation('autostart|disable', {}, win),
  isEnabled: (win) => operation('autostart|is_enabled', {}, win),
};

// options: {directory, multiple, title, defaultPath, filters: [{name, extensions}]}; a path, a list or null.
export const openDialog = (options = {}, win) => operation('dialog|open', { options }, win);

const OPENABLE = /^(mailto:|tel:|https?:\/\/)/i;

export function urlMayBeOpened(url) {
  return OPENABLE.test(String(url));
}

export async function openUrl(url, win) {
  if (!urlMayBeOpened(url)) throw `opening ${url} is not allowed`;
  return operation('opener|open_url', { url: String(url) }, win);
}

export const revealItemInDir = (path, win) => operation('opener|reveal_item_in_dir', { path: String(path) }, win);

export const relaunch = (win) => operation('process|restart', {}, win);

// The update check answers null or {version, currentVersion, date, body}. downloadAndInstall relays the
// download's `updater-progress` events to onEvent: {event: 'Started', contentLength}, then
// {event: 'Progress', chunkLength} and {event: 'Finished'}.
export const updater = {
  check: (win) => operation('updater|check', {}, win),
  download: (win) => operation('updater|download', {}, win),
  install: (win) => operation('updater|install', {}, win),
  async downloadAndInstall(onEvent, win) {
    const unlisten = typeof onEvent === 'function' ? listen('updater-progress', (event) => onEvent(event.payload), win) : null;
    try {
      return await operation('updater|download_and_install', {}, win);
    } finally {
      unlisten?.();
    }
  },
};
