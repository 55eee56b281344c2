// The page core's one road to the back end: commands, events, the log and the window.
import { appWindow, invoke, listen, notifications, onBeforeQuit } from '../../shared/bridge.js';
import { errorText, isMissingCommand } from './errors.js';

export { errorText, isMissingCommand };

export function createBackend(bridge = { invoke, listen, appWindow, notifications, onBeforeQuit }) {
  const backend = {
    call: (name, args = {}) => bridge.invoke(name, args),
    // Calls fn(payload) for every event of that name; returns the unlisten function.
    listen: (name, fn) => bridge.listen(name, (event) => fn(event?.payload)),
    beforeQuit: (fn) => bridge.onBeforeQuit?.(fn),
    log(level, msg) {
      bridge.invoke('ui_log', { level, msg: String(msg) }).catch(() => {});
    },
    // A read whose failure leaves `fallback`: a missing command quietly, others with a log line.
    async read(name, args, fallback, what = name) {
      try {
        return await bridge.invoke(name, args ?? {});
      } catch (error) {
        backend.log(isMissingCommand(error) ? 'info' : 'warn', `${what}: ${errorText(error)}`);
        return fallback;
      }
    },
    setWindowTitle: (title) => bridge.appWindow.setTitle(title).catch(() => {}),
    setWindowTheme: (kind) => bridge.appWindow.setTheme(kind),
    notifications: bridge.notifications,
  };
  return backend;
}
