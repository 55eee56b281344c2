// The keys the page answers itself, from anywhere in the window, the console included: the
// handlers run in the capture phase, before the terminal sees the key, and a key they take never
// reaches the program in the console. Shortcuts come from the action table and the user's keymap.
import { keyText } from '../../shared/model.js';
import { actionForKeys, effectiveKeys } from './action_list.js';
import { createDoubleShift, paneDigit, pressedKeys, sessionSwitch } from './key_rules.js';

export { pressedKeys, paneDigit } from './key_rules.js';

// The effective keys of an action as the page shows them ("Cmd+" on macOS), or '' when it has none.
export function shortcutText(id, keymap) {
  return keyText(effectiveKeys(id, keymap));
}

const FIELD = /^(INPUT|SELECT|TEXTAREA)$/;

// ctx: win; keymap(); openDialog() the id of the open modal dialog, or null; panes {count(),
// toggle(n)}; switchSession({nth} | {step}); gitViewOpen(); now().
// Actions are bound by id (`bind`; `bindDefault` only where nothing is bound); `run(id)` runs one.
export function createShortcuts(ctx) {
  const { win } = ctx;
  const actions = new Map();
  const doubleShift = createDoubleShift();
  let capture = null;

  function take(event) {
    event.preventDefault();
    event.stopPropagation();
  }

  function run(id) {
    const action = actions.get(id);
    if (!action) return false;
    Promise.resolve()
      .then(action)
      .catch((error) => ctx.log?.('error', `action ${id}: ${error?.stack ?? error}`));
    return true;
  }

  // F2 belongs to the git view's own handler there: it edits the selected commit's message.
  function f2ForGitView(event) {
    if (event.key !== 'F2' || event.ctrlKey || event.altKey || !ctx.gitViewOpen?.()) return false;
    if (ctx.openDialog()) return false;
    return !FIELD.test(String(win.document?.activeElement?.tagName ?? ''));
  }

  function onKeyDown(event) {
    doubleShift.down(event);
    if (event.defaultPrevented || event.isComposing) return;
    // A capture sees every key, the ones it refuses included.
    if (capture?.active()) {
      take(event);
      capture.key(event);
      return;
    }
    const switching = sessionSwitch(event);
    if (switching) {
      take(event);
      ctx.switchSession(switching);
      return;
    }
    if (f2ForGitView(event)) return;
    const dialog = ctx.openDialog();
    const digit = paneDigit(event);
    if (digit) {
      if (dialog || digit > ctx.panes.count()) return;
      take(event);
      ctx.panes.toggle(digit);
      return;
    }
    const action = actionForKeys(pressedKeys(event), ctx.keymap());
    if (!action || !actions.has(action.id)) return;
    if (dialog && !(dialog === 'dlgPalette' && (action.id === 'palette' || action.id === 'actions'))) return;
    take(event);
    run(action.id);
  }

  // When the key was released, not when the page got round to it: a busy page must neither join two
  // slow taps nor split a quick pair.
  const releasedAt = (event) => (event.timeStamp > 0 ? event.timeStamp : ctx.now());

  function onKeyUp(event) {
    if (!doubleShift.up(event, releasedAt(event)) || ctx.openDialog()) return;
    run('palette');
  }

  win.addEventListener('keydown', onKeyDown, true);
  win.addEventListener('keyup', onKeyUp, true);

  return {
    bind(id, fn) {
      actions.set(id, fn);
    },
    bindDefault(id, fn) {
      if (!actions.has(id)) actions.set(id, fn);
    },
    run,
    // The Shortcuts pane's capture: {active(), key(event)} takes every key press while active.
    setCapture(handler) {
      capture = handler;
    },
  };
}
