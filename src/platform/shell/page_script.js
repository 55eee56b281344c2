// Injected into every page of the window as window.__TB__: the page-side objects of the shell.
(() => {
  if (window.__TB__ || !window.webkit?.messageHandlers?.tb) return;
  const host = window.webkit.messageHandlers.tb;
  async function invoke(cmd, args) {
    const text = await host.postMessage(JSON.stringify({ cmd: String(cmd), args: args ?? {} }));
    const answer = JSON.parse(text);
    if (answer.ok) return answer.result;
    throw answer.error;
  }
  // Every payload comes as an object, parsed once for all the listeners.
  function listen(event, handler) {
    const onEvent = (e) => {
      if (e.detail?.event === event) handler({ event, payload: e.detail.payload });
    };
    window.addEventListener('tb-host-event', onEvent);
    return () => window.removeEventListener('tb-host-event', onEvent);
  }
  const op = (name) => (args) => invoke(`plugin:${name}`, args);
  window.__TB__ = Object.freeze({
    core: Object.freeze({ invoke, listen }),
    autostart: Object.freeze({
      enable: op('autostart|enable'),
      disable: op('autostart|disable'),
      isEnabled: op('autostart|is_enabled'),
    }),
    dialog: Object.freeze({ open: (options) => invoke('plugin:dialog|open', { options: options ?? {} }) }),
    notification: Object.freeze({
      isPermissionGranted: op('notification|is_permission_granted'),
      requestPermission: op('notification|request_permission'),
      sendNotification: (options) =>
        invoke('plugin:notification|notify', typeof options === 'string' ? { title: options } : options),
    }),
    opener: Object.freeze({
      openUrl: (url) => invoke('plugin:opener|open_url', { url }),
      revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }),
    }),
    process: Object.freeze({ relaunch: op('process|restart') }),
    updater: Object.freeze({
      check: op('updater|check'),
      download: op('updater|download'),
      install: op('updater|install'),
      downloadAndInstall: async (onEvent) => {
        const unlisten = typeof onEvent === 'function' ? listen('updater-progress', (e) => onEvent(e.payload)) : null;
        try {
          return await invoke('plugin:updater|download_and_install', {});
        } finally {
          unlisten?.();
        }
      },
    }),
    window: Object.freeze({
      setTitle: (title) => invoke('plugin:window|set_title', { title }),
      setTheme: (theme) => invoke('plugin:window|set_theme', { theme: theme ?? null }),
      onDragDropEvent: (handler) => listen('drag-drop', handler),
    }),
  });
})();
