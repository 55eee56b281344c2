// What the update button, dialog and checks say, and the download's progress: no DOM here.

export const FIRST_CHECK_MS = 20000;
export const CHECK_EVERY_MS = 21600000;

// The wait before the first check: FIRST_CHECK_MS, unless the application's facts give another
// (a test's window does).
export function firstCheckDelay(app) {
  const given = app?.update_first_check_ms;
  return Number.isSafeInteger(given) && given >= 0 ? given : FIRST_CHECK_MS;
}

export const BUSY_TEXT = 'An update is being installed.';
export const NO_NOTES_TEXT = 'No notes were published with this version.';
export const INSTALLING_TEXT = 'Installing - Tallowbrook will restart...';

export const checkFailedText = (error) => `Could not check for updates (${String(error).slice(0, 160)}).`;
export const availableText = (version) => `Version ${version} is available.`;
export const latestText = (version) => `You have the latest version (${version}).`;
export const buttonText = (version) => `Update to ${version}`;
export const installFailedText = (error) => `The update could not be installed: ${error}`;

// What one check's answer (`{update}`, or `{error}` text when it failed) leads to: whether the found
// update and the button change (`keep`), the update found, the caller's sentence and the log line.
export function checkOutcome(answer, currentVersion) {
  if ('error' in answer) {
    return { keep: false, found: null, sentence: checkFailedText(answer.error), log: `update check failed: ${answer.error}` };
  }
  const { update } = answer;
  const found = update && typeof update === 'object' && typeof update.version === 'string' ? update : null;
  if (!found) return { keep: true, found: null, sentence: latestText(currentVersion), log: null };
  return { keep: true, found, sentence: availableText(found.version), log: `update available: ${found.version}` };
}

// The restart warning for `running` running sessions of which `working` are working; `error` draws it
// in the error colour.
export function restartWarning(running, working) {
  if (running === 0) return { text: 'Tallowbrook restarts to finish. No session is running.', error: false };
  let text = `Tallowbrook restarts to finish. ${running} running ${running === 1 ? 'session is' : 'sessions are'} ended and can be resumed afterwards`;
  if (working > 0) text += ` - ${working} of them ${working === 1 ? 'is' : 'are'} working right now, so you may want to wait`;
  return { text: `${text}.`, error: working > 0 };
}

// The bar's fill in percent: 0 while the total is unknown.
export function downloadPercent(received, total) {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.round((received / total) * 100));
}

// One progress event applied to {total, received}: the next state with the bar's fill and status text.
export function progressStep(state, event) {
  if (event?.event === 'Started') {
    const total = Number(event.contentLength) > 0 ? Number(event.contentLength) : 0;
    return { total, received: 0, fill: 0, status: 'Downloading...' };
  }
  if (event?.event === 'Progress') {
    const received = state.received + (Number(event.chunkLength) || 0);
    const fill = downloadPercent(received, state.total);
    return { ...state, received, fill, status: state.total > 0 ? `Downloading... ${fill}%` : 'Downloading...' };
  }
  if (event?.event === 'Finished') return { ...state, fill: 100, status: INSTALLING_TEXT };
  return state;
}
