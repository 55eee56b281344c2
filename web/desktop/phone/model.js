// The Phone panel's decisions, free of the page: what the steps are drawn from, the port check,
// when a code shows by itself, which lists the feed sends, who looks at which session, and the
// probe that waits for the address to answer.
import { countdown, pastRows, phoneSetupSteps, sessionRows } from '../../shared/model.js';

export const DEFAULT_PORT = 8790;
export const PROBE_ATTEMPTS = 40;
export const PROBE_PAUSE_MS = 3000;

export const TEXTS = Object.freeze({
  portRange: 'The port is a number from 1024 to 65535.',
  noTailscaleAddress: 'Tailscale did not give an address. Is it installed, signed in and connected on this computer?',
  pageNotOpened: 'Could not open the page. Its address: ',
  probeWaiting:
    "This computer's address is not answering yet. The first time, Tailscale needs up to a minute to prepare it; the code stays good meanwhile.",
  awakeUsual: 'A phone can only reach a computer that is awake. Closing the lid or choosing Sleep still puts it to sleep.',
  awakeFailed: 'This computer could not be asked to stay awake. Check its sleep settings yourself.',
  noPhones: 'No phone is paired yet.',
  asking: 'Asking the address…',
});

// The step list's input: the last Tailscale result and what the state says.
export function stepsFor(state, link) {
  if (!state) return phoneSetupSteps(link ?? null, { running: false, address: '', manual: false, phones: 0, port: DEFAULT_PORT });
  return phoneSetupSteps(link ?? null, {
    running: Boolean(state.running),
    address: state.address || '',
    manual: Boolean(state.address_manual),
    phones: Array.isArray(state.phones) ? state.phones.length : 0,
    port: state.port ?? DEFAULT_PORT,
  });
}

// The port box's text as a port, or null when it is not a whole number from 1024 to 65535.
export function portFromText(text) {
  const trimmed = String(text ?? '').trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1024 && port <= 65535 ? port : null;
}

export function canPair(state) {
  return Boolean(state?.running && state.address);
}

// The line shown instead of the code while wrong tries block pairing, or null.
export function lockedLine(untilMs, now) {
  const left = Number(untilMs) - now;
  if (!(left > 0)) return null;
  const minutes = Math.ceil(left / 60000);
  return `Too many wrong tries: pairing is locked for ${minutes} minute${minutes === 1 ? '' : 's'}`;
}

// What is disabled and what the keep-awake note says, from the state.
export function controls(state, testing, now = Date.now()) {
  const running = Boolean(state?.running);
  const phones = Array.isArray(state?.phones) ? state.phones : [];
  const awakeWanted = state?.awake !== false;
  return {
    pairDisabled: !canPair(state) || lockedLine(state?.pairing_locked_until, now) !== null,
    removeAllDisabled: phones.length === 0,
    testDisabled: !canPair(state) || Boolean(testing),
    awakeChecked: awakeWanted,
    awakeNote: running && awakeWanted && state?.awake_held === false ? TEXTS.awakeFailed : TEXTS.awakeUsual,
    serveCommand: `tailscale serve --bg ${state?.port ?? DEFAULT_PORT}`,
  };
}

// The rail badge's number: connected phones while the gateway runs.
export function connectedCount(state) {
  if (!state?.running || !Array.isArray(state.phones)) return 0;
  return state.phones.filter((phone) => phone.connected === true).length;
}

// Session id -> the names of the phones looking at it, in the state's order.
export function lookingMap(state) {
  const map = new Map();
  if (!state?.running || !Array.isArray(state.looking)) return map;
  for (const entry of state.looking) {
    if (typeof entry?.session !== 'string') continue;
    if (!map.has(entry.session)) map.set(entry.session, []);
    map.get(entry.session).push(String(entry.name ?? ''));
  }
  return map;
}

// Whether a refresh shows a code by itself: once, to a user who sees the pane, when pairing is the
// one step left and no phone is paired yet.
export function shouldShowCodeByItself({ paneVisible, autoShown, codeShown, state, steps, now = Date.now() }) {
  return Boolean(
    paneVisible &&
      !autoShown &&
      !codeShown &&
      canPair(state) &&
      lockedLine(state.pairing_locked_until, now) === null &&
      (state.phones ?? []).length === 0 &&
      steps?.[3]?.state === 'now',
  );
}

// The address and "/" of a pairing URL, as the pane shows it beside the code.
export function shownUrl(url) {
  const text = String(url ?? '');
  const hash = text.indexOf('#');
  return hash >= 0 ? text.slice(0, hash) : text;
}

// Whether the code on screen leads to another address than the one stored now.
export function codeForOtherAddress(url, state) {
  return shownUrl(url) !== `${state?.address ?? ''}/`;
}

// The greeting the probe asks for: the pairing URL's address with "/api/hello".
export function probeUrl(url) {
  const text = String(url ?? '');
  const cut = text.indexOf('/#');
  return `${cut >= 0 ? text.slice(0, cut) : text.replace(/\/+$/, '')}/api/hello`;
}

// The count-down line, or null once the code has run out.
export function countdownLine(untilMs, now) {
  if (!(untilMs - now > 0)) return null;
  return `This code works once, for ${countdown(untilMs, now)} more.`;
}

export function fullLevelQuestion(state, id) {
  const phone = (state?.phones ?? []).find((entry) => entry.id === id);
  return {
    title: `Give "${phone ? phone.name : 'This phone'}" the Full level?`,
    text: 'Full will let this phone start sessions and type into consoles, which can run commands on this computer.',
    ok: 'Give Full',
  };
}

// The two lists the feed would send and whether each differs from what was sent last.
export function feedLists(input, last) {
  const rows = sessionRows(input.sessions, input.nameOf, input.place, input.ctxPct, input.background);
  const sessionsText = JSON.stringify([rows, input.roots]);
  const openIds = input.sessions.map((session) => session.id);
  const past = pastRows(input.past, openIds, input.place);
  const pastText = JSON.stringify(past);
  return {
    sessions: sessionsText === last.sessions ? null : { text: sessionsText, args: { list: rows, roots: input.roots } },
    past: pastText === last.past ? null : { text: pastText, args: { list: past } },
  };
}

// Asks the address until anything answers, while `current()` holds (a code is shown and no newer
// probe started). `note(shown)` shows or hides the waiting note.
export async function runProbe({ ask, current, note, wait, attempts = PROBE_ATTEMPTS, pauseMs = PROBE_PAUSE_MS }) {
  note(false);
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    if (!current()) return 'stopped';
    try {
      await ask();
      if (current()) note(false);
      return 'answered';
    } catch {
      if (!current()) return 'stopped';
      note(true);
    }
    await wait(pauseMs);
  }
  return 'gave up';
}
