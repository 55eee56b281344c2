// Whether Remote Control is on per session, from `session_remote` checks. DOM-free: the page core
// schedules the checks (a newer request cancels the pending one); here a late answer of an older check
// is dropped, and the state lives in the session's memo as `remote` ({on, url}).
import { errorText } from '../core/errors.js';
import { id8 } from '../core/hook_events.js';
import { remoteView } from './model.js';

// After a turn-off, Claude Code's panel takes a while: look again at these delays.
export const AFTER_TURN_OFF_MS = Object.freeze([3000, 8000, 20000, 45000]);

// model: the session model (get, list, memo); invoke(name, args); log(level, text); renderAll();
// timers: {setTimeout}.
export function createRemoteWatch({ model, invoke, log, renderAll, timers }) {
  const latest = new Map();

  const stateOf = (id) => (model.get(id) ? (model.memo(id).remote ?? null) : null);

  async function check(id) {
    if (!model.get(id)) return;
    const mine = (latest.get(id) ?? 0) + 1;
    latest.set(id, mine);
    let answer = null;
    try {
      answer = await invoke('session_remote', { session: id });
    } catch (error) {
      log('warn', `remote: ${errorText(error)}`);
    }
    const record = model.get(id);
    if (latest.get(id) !== mine || !record) return;
    const memo = model.memo(id);
    const before = memo.remote ?? null;
    const next = remoteView(answer, record);
    if (next) memo.remote = next;
    else delete memo.remote;
    if (Boolean(before) !== Boolean(next)) {
      log('info', `remote control ${next ? 'on' : 'off'} ${id8(id)}`);
      renderAll();
    } else if (next && before.url !== next.url) {
      renderAll();
    }
  }

  // Every 45 s: the sessions that run here and those that have Remote Control on.
  function sweep() {
    for (const record of model.list()) if (record.running || stateOf(record.id)) check(record.id);
  }

  function afterTurnOff(id) {
    for (const delay of AFTER_TURN_OFF_MS) timers.setTimeout(() => check(id), delay);
  }

  return { check, sweep, afterTurnOff, state: stateOf };
}
