// The Phone pane (pane-phone): the set-up steps, the switch, pairing by QR code, the paired phones
// and their levels, the address test, keep-awake and Advanced. Besides the pane it feeds the
// gateway the session lists and tells the page core how many phones are connected and which
// sessions they look at.
import { render } from '../../shared/html.js';
import { alsoOpenText, formatPairCode } from '../../shared/model.js';
import { openUrl } from '../../shared/bridge.js';
import { errorText } from '../core/errors.js';
import { shortName } from '../core/paths.js';
import { belowRoot } from '../core/places.js';
import { backgroundSummary } from '../core/background.js';
import { contextMeter } from '../core/formats.js';
import {
  TEXTS,
  codeForOtherAddress,
  connectedCount,
  controls,
  countdownLine,
  feedLists,
  fullLevelQuestion,
  lockedLine,
  lookingMap,
  portFromText,
  probeUrl,
  runProbe,
  shouldShowCodeByItself,
  shownUrl,
  stepsFor,
} from './model.js';
import { createPhoneSettingsPane } from './phone_settings.js';
import { MARKUP, barPhoneHtml, phonesHtml, stepButtonsHtml } from './view.js';
import './phone.css';

const FEED_MS = 250;
const PROBE_FRAME_MS = 3000;

// The SVG text as the Base64 of its UTF-8 bytes, for a data: address.
function base64Text(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

// What the page core gives the panel; `looking(map)`: which sessions the phones have on screen.
function panelProviders(page, looking) {
  return {
    sessions: () => page.sessions.list(),
    nameOf: (record) => page.sessionName(record),
    place: (folder) => {
      const root = page.rootOf(folder);
      return { ws: shortName(root), folder: belowRoot(folder, root) };
    },
    past: () => page.past,
    roots: () => page.state.roots,
    ctxPct: (id) => {
      const row = page.ask('usageRow', id);
      return Number(row?.ctx_tokens) > 0 ? contextMeter(row).percent : null;
    },
    background: (id) => {
      const items = page.sessions.memo(id).background;
      return Array.isArray(items) ? backgroundSummary(items) : '';
    },
    confirmDialog: (title, text, label) => page.confirmDialog(title, text, label),
    connected: (count) => page.rail?.badge('phone', count > 0 ? String(count) : '', 'info'),
    looking,
  };
}

// The pairing code: shown with its QR code and countdown, hidden, and the probe that tells whether
// this computer answers at the address the phone opens.
function createPairing(ph) {
  const { $, doc, win, timers } = ph;
  let countdownTimer = null;
  // Advances with every hiding: a code asked for before it was hidden stays hidden, since "Hide the
  // code" and switching off have dropped it on the back end meanwhile.
  let hideGeneration = 0;
  let probeGeneration = 0;
  let probeFrame = null;
  let lockTimer = null;

  // While wrong tries block pairing a code is of no use: the line says for how long instead, counted
  // down by the minute.
  function drawLock() {
    const until = ph.state?.pairing_locked_until;
    const line = lockedLine(until, Date.now());
    if (line && ph.shown) hide();
    $('phLocked').textContent = line ?? '';
    $('phLocked').hidden = !line;
    timers.clearTimeout(lockTimer);
    lockTimer = line ? timers.setTimeout(ph.draw, (until - Date.now()) % 60000 || 60000) : null;
  }

  // A code shown for an address no longer stored would send the phone to the old one.
  function followAddress() {
    if (!ph.shown || !codeForOtherAddress(ph.shown.url, ph.state)) return;
    hide();
    if (!controls(ph.state, ph.testing).pairDisabled) show(false);
  }

  function hide() {
    hideGeneration += 1;
    ph.shown = null;
    if (countdownTimer !== null) timers.clearInterval(countdownTimer);
    countdownTimer = null;
    probeGeneration += 1;
    $('phPairBox').hidden = true;
    $('phPair').textContent = 'Show a code';
  }

  function tick() {
    if (!ph.shown) return;
    const line = countdownLine(ph.shown.until_ms, Date.now());
    if (line === null) hide();
    else $('phLeft').textContent = line;
  }

  // A frame loaded anew for each probe: its policy names the address stored now, where the
  // window's own policy names the one stored when it loaded.
  function freshProbeFrame() {
    probeFrame?.remove();
    const frame = doc.createElement('iframe');
    frame.hidden = true;
    frame.src = 'probe.html';
    probeFrame = frame;
    return new Promise((resolve) => {
      const timer = timers.setTimeout(() => resolve(null), PROBE_FRAME_MS);
      frame.addEventListener('load', () => {
        timers.clearTimeout(timer);
        resolve(frame.contentWindow);
      });
      doc.body.appendChild(frame);
    });
  }

  async function probe() {
    probeGeneration += 1;
    const generation = probeGeneration;
    const url = probeUrl(ph.shown.url);
    const note = (visible) => {
      $('phProbe').textContent = TEXTS.probeWaiting;
      $('phProbe').hidden = !visible;
    };
    note(false);
    const frame = await freshProbeFrame();
    const fetcher = frame?.fetch ? frame : win;
    return runProbe({
      ask: () => fetcher.fetch(url, { mode: 'no-cors', cache: 'no-store' }),
      current: () => Boolean(ph.shown) && generation === probeGeneration,
      note,
      wait: (ms) => new Promise((resolve) => timers.setTimeout(resolve, ms)),
    });
  }

  async function show(scroll) {
    const generation = hideGeneration;
    const answer = await ph.ask('phone_pair_start');
    if (!answer || generation !== hideGeneration) return;
    ph.shown = answer;
    $('phQr').src = `data:image/svg+xml;base64,${base64Text(String(answer.svg ?? ''))}`;
    $('phUrl').textContent = shownUrl(answer.url);
    $('phCode').textContent = formatPairCode(answer.code);
    $('phPairBox').hidden = false;
    if (countdownTimer !== null) timers.clearInterval(countdownTimer);
    countdownTimer = timers.setInterval(tick, 1000);
    tick();
    $('phPair').textContent = 'Show a new code';
    if (scroll) $('phPairBox').scrollIntoView?.({ block: 'nearest' });
    probe();
  }

  return { show, hide, drawLock, followAddress };
}

// The sessions and past sessions the phones are sent while Phone access runs, each list only when
// it changed.
function createFeed(ph) {
  const { call, providers, timers } = ph;
  const last = { sessions: '', past: '' };
  let feedTimer = null;

  async function send(kind, name, item) {
    last[kind] = item.text;
    try {
      await call(name, item.args);
    } catch {
      last[kind] = ''; // the next firing sends it again
    }
  }

  function feed() {
    feedTimer = null;
    if (!ph.state?.running) return;
    const lists = feedLists(
      {
        sessions: providers.sessions(),
        nameOf: providers.nameOf,
        place: providers.place,
        ctxPct: providers.ctxPct,
        background: providers.background,
        roots: providers.roots(),
        past: providers.past(),
      },
      last,
    );
    if (lists.sessions) send('sessions', 'phone_sessions', lists.sessions);
    if (lists.past) send('past', 'phone_past', lists.past);
  }

  return {
    push() {
      if (!ph.state?.running) return;
      if (feedTimer !== null) timers.clearTimeout(feedTimer);
      feedTimer = timers.setTimeout(feed, FEED_MS);
    },
    // Everything is sent again at the next push.
    forget() {
      last.sessions = '';
      last.past = '';
    },
  };
}

// The panel from the phone state: the steps, the switch, the phones and the controls.
function drawPanel(ph) {
  const { $, doc, providers, state } = ph;
  $('phOn').checked = Boolean(state?.enabled);
  $('phBody').classList.toggle('off', !state?.enabled);
  if (!state) {
    drawSteps(ph);
    providers.connected(0);
    providers.looking(new Map());
    return;
  }
  providers.connected(connectedCount(state));
  providers.looking(lookingMap(state));
  if (state.error) ph.setError(state.error);
  if (doc.activeElement !== $('phAddress')) $('phAddress').value = state.address ?? '';
  if (doc.activeElement !== $('phPort')) $('phPort').value = String(state.port ?? '');
  const look = controls(state, ph.testing);
  $('phServe').textContent = look.serveCommand;
  $('phPair').disabled = look.pairDisabled;
  $('phRemoveAll').disabled = look.removeAllDisabled;
  $('phTest').disabled = look.testDisabled;
  $('phAwake').checked = look.awakeChecked;
  $('phAwakeNote').textContent = look.awakeNote;
  drawSteps(ph);
  ph.pairing.drawLock();
  ph.pairing.followAddress();
  const phones = Array.isArray(state.phones) ? state.phones : [];
  render($('phList'), phonesHtml(phones, Date.now()));
}

function drawSteps(ph) {
  const { $ } = ph;
  stepsFor(ph.state, ph.link).forEach((step, index) => {
    const k = index + 1;
    const item = $(`phS${k}`);
    item.className = step.state;
    item.querySelector('.sn').textContent = step.state === 'done' ? '✓' : String(k);
    const text = item.querySelector('[data-t]');
    text.textContent = step.text;
    text.hidden = !step.text;
    const buttons = item.querySelector('[data-b]');
    if (!buttons) return;
    const parts = stepButtonsHtml(step, ph.checking);
    render(buttons, parts);
    buttons.hidden = parts.length === 0;
  });
  $('phPair').textContent = ph.shown ? 'Show a new code' : 'Show a code';
}

export function createPhonePanel({ doc, win, call, providers, paneVisible, open = openUrl, timers = win }) {
  const pane = doc.getElementById('pane-phone');
  pane.classList.add('phonepane-host');
  render(pane, MARKUP);
  const $ = (id) => doc.getElementById(id);
  // state: the phone state the back end answered; shown: the pairing code in view, if any.
  const ph = { $, doc, win, call, providers, timers, open, state: null, link: null, checking: false, shown: null, autoShown: false, testing: false };

  ph.setError = (text) => {
    $('phErr').textContent = text;
    $('phErr').hidden = !text;
  };
  ph.ask = async (name, args = {}) => {
    ph.setError('');
    try {
      return await call(name, args);
    } catch (error) {
      ph.setError(errorText(error));
      return null;
    }
  };
  ph.take = (answer) => {
    if (!answer || typeof answer !== 'object') return;
    ph.state = answer;
    if ('link' in answer) ph.link = answer.link;
  };
  ph.draw = () => drawPanel(ph);
  ph.pairing = createPairing(ph);
  ph.feed = createFeed(ph);

  // Tailscale's state again; the code shows by itself once everything is set up.
  ph.linkCheck = async () => {
    if (!ph.state || ph.checking) return;
    ph.checking = true;
    drawSteps(ph);
    ph.take(await ph.ask('phone_link', { setup: Boolean(ph.state.running) }));
    ph.checking = false;
    ph.draw();
    const steps = stepsFor(ph.state, ph.link);
    if (shouldShowCodeByItself({ paneVisible: paneVisible(), autoShown: ph.autoShown, codeShown: Boolean(ph.shown), state: ph.state, steps })) {
      ph.autoShown = true;
      await ph.pairing.show(false);
    }
  };

  wirePhonePanel(ph);
  ph.draw();

  return {
    async refresh() {
      ph.autoShown = false;
      ph.take(await ph.ask('phone_state'));
      ph.draw();
      ph.feed.push();
      await ph.linkCheck();
    },
    pushSessions: () => ph.feed.push(),
    async changed() {
      const before = Array.isArray(ph.state?.phones) ? ph.state.phones.length : 0;
      ph.take(await ph.ask('phone_state'));
      ph.draw();
      const after = Array.isArray(ph.state?.phones) ? ph.state.phones.length : 0;
      if (ph.shown && after > before) ph.pairing.hide();
    },
    isOn: () => Boolean(ph.state?.running),
  };
}

// The user's changes in the panel: the switch, the steps' buttons, the address and port, staying
// awake, the test, and each phone's level and removal.
function wirePhonePanel(ph) {
  const { $, call, providers, pairing } = ph;
  // An answer of `name`, else the state as it is now, then drawn.
  const setAndDraw = async (name, args) => {
    ph.take((await ph.ask(name, args)) ?? (await ph.ask('phone_state')));
    ph.draw();
  };

  async function switched() {
    const on = $('phOn').checked;
    if (on) {
      const ok = await providers.confirmDialog(
        'Switch Phone access on?',
        'Tallowbrook then answers the phones you pair, and has Tailscale pass your own devices through to it. A paired phone can read your sessions; with the Reply or Full level it can also act in them.',
        'Switch on',
      );
      if (!ok) {
        $('phOn').checked = false;
        return;
      }
    } else {
      pairing.hide();
    }
    ph.take((await ph.ask('phone_enable', { on })) ?? (await ph.ask('phone_state')));
    ph.feed.forget();
    ph.autoShown = false;
    ph.draw();
    ph.feed.push();
    if (on) await ph.linkCheck();
  }

  async function stepClicked(event) {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (!button) return;
    if (button.dataset.link !== undefined) {
      const target = button.dataset.link;
      try {
        await ph.open(target);
      } catch {
        ph.setError(`${TEXTS.pageNotOpened}${target}`);
      }
    } else if (button.dataset.check !== undefined) {
      await ph.linkCheck();
    }
  }

  async function portChanged() {
    const port = portFromText($('phPort').value);
    if (port === null) return ph.setError(TEXTS.portRange);
    pairing.hide();
    await setAndDraw('phone_set', { port });
    await ph.linkCheck();
  }

  async function useTailscaleAddress() {
    ph.take(await ph.ask('phone_set', { address: '' }));
    ph.draw();
    await ph.linkCheck();
    if (!ph.state?.address) ph.setError(TEXTS.noTailscaleAddress);
  }

  async function test() {
    ph.testing = true;
    const out = $('phTestOut');
    out.className = 'small muted';
    out.textContent = TEXTS.asking;
    ph.draw();
    const answer = await ph.ask('phone_test');
    ph.testing = false;
    out.className = answer?.ok === true ? 'ok' : 'err';
    out.textContent = typeof answer?.text === 'string' ? answer.text : '';
    ph.draw();
  }

  async function levelChanged(select) {
    const id = select.closest('[data-phone]')?.dataset.phone;
    if (!id) return;
    const level = select.value;
    if (level === 'full') {
      const question = fullLevelQuestion(ph.state, id);
      if (!(await providers.confirmDialog(question.title, question.text, question.ok))) return ph.draw();
    }
    await setAndDraw('phone_level', { id, level });
  }

  async function removePhones(id) {
    if (!id && !(await providers.confirmDialog('Disconnect every phone?', 'Each one has to be paired again to come back.', 'Disconnect all'))) return;
    ph.take(await ph.ask('phone_remove', id ? { id } : {}));
    ph.draw();
  }

  $('phOn').addEventListener('change', switched);
  $('phSteps').addEventListener('click', stepClicked);
  $('phPair').addEventListener('click', () => {
    ph.autoShown = true;
    pairing.show(true);
  });
  $('phPairCancel').addEventListener('click', () => {
    call('phone_pair_cancel', {}).catch(() => {});
    pairing.hide();
  });
  $('phAddress').addEventListener('change', async () => {
    ph.take(await ph.ask('phone_set', { address: $('phAddress').value }));
    ph.draw();
  });
  $('phFind').addEventListener('click', useTailscaleAddress);
  $('phPort').addEventListener('change', portChanged);
  $('phAwake').addEventListener('change', () => setAndDraw('phone_set', { awake: $('phAwake').checked }));
  $('phList').addEventListener('change', (event) => {
    if (event.target instanceof Element && event.target.matches('[data-level]')) levelChanged(event.target);
  });
  $('phList').addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-remove]') : null;
    const id = button?.closest('[data-phone]')?.dataset.phone;
    if (id) removePhones(id);
  });
  $('phRemoveAll').addEventListener('click', () => removePhones(null));
  $('phTest').addEventListener('click', test);
}

// The session bar's phone mark: the phones that have the session in view on their screen.
function barPhoneSlot(panelLooking) {
  return {
    render(record, element) {
      const text = alsoOpenText(panelLooking().get(record.id) ?? []);
      if (!text) return false;
      render(element, barPhoneHtml(text));
      element.title = 'A paired phone has this session on its screen';
      return true;
    },
  };
}

// The Phone pane of the window, with the session bar's phone mark and the Settings dialog's Phone
// pane. It provides whether phone access is on (`isOn()`).
function buildPhone(page, { header, settings }) {
  let looking = new Map();
  let lookingText = '';
  const setLooking = (map) => {
    const text = JSON.stringify([...map]);
    if (text === lookingText) return;
    lookingText = text;
    looking = map;
    page.setPhonesLooking([...map.keys()]);
    page.renderSoon();
  };
  const panel = createPhonePanel({
    doc: page.doc,
    win: page.win,
    call: (name, args) => page.call(name, args),
    providers: panelProviders(page, setLooking),
    paneVisible: () => page.rail?.state.panel === 'phone' && !page.rail.state.collapsed,
  });
  header.bar.slot('barPhone', barPhoneSlot(() => looking));
  page.titleLine.register('phone', { actions: () => null, opened: () => panel.refresh() });
  page.on('render', () => panel.pushSessions());
  page.on('event:phone-changed', () => panel.changed());
  page.on('started', () => panel.refresh());
  settings.mount('phone', { build: (section) => createPhoneSettingsPane(page, section) });
  return panel;
}

export const phonePane = { id: 'phone', needs: ['header', 'settings'], provides: ['isOn'], build: buildPhone };
