// The Phone pane as HTML: its set-up steps with their buttons, the switch, the pairing box, the
// phones with their levels, Advanced; and the session bar's phone mark.
import { html } from '../../shared/html.js';
import { LEVEL_TEXTS } from '../../shared/model.js';
import { lineIcon } from '../core/layout.js';
import { shortAge } from '../core/places.js';
import { TEXTS } from './model.js';

const PHONE_ICON = lineIcon('<rect x="7" y="3" width="10" height="18" rx="2"/><path d="M11 18h2"/>', 13);

const STEP_TITLES = [
  'Install Tailscale on this computer and on your phone',
  'Sign in to Tailscale with the same account on both',
  'Switch Phone access on',
  "Scan the code with the phone's camera",
];

function stepItem(k, inner) {
  return html`<li id="phS${k}" class="todo"><div class="ph-head"><span class="sn">${k}</span><b>${STEP_TITLES[k - 1]}</b></div><div class="ph-body">${inner}</div></li>`;
}

export const MARKUP = html`<div class="phonepane">
<p class="ph-intro">See and answer your sessions from your phone. It talks to this computer only, over your own Tailscale network; no session passes through anyone's server.</p>
<ol id="phSteps" class="ph-steps">
${stepItem(1, html`<div data-t></div><div class="ph-buttons" data-b></div>`)}
${stepItem(2, html`<div data-t></div><div class="ph-buttons" data-b></div>`)}
${stepItem(3, html`<label class="ph-switch"><input type="checkbox" id="phOn"> Phone access</label><div id="phErr" class="ph-err" hidden></div><div data-t></div><div class="ph-buttons" data-b></div>`)}
${stepItem(
  4,
  html`<div data-t></div>
  <div id="phPairBox" class="ph-pair" hidden>
    <img id="phQr" alt="QR code for the phone's camera">
    <div>Or open <code id="phUrl"></code> on the phone and type <b id="phCode"></b></div>
    <div id="phLeft" class="muted small"></div>
    <div id="phProbe" class="muted small" hidden></div>
    <button id="phPairCancel" type="button">Hide the code</button>
  </div>
  <div id="phLocked" class="ph-err" hidden></div>
  <div class="ph-row ph-pair-row"><button id="phPair" type="button">Show a code</button></div>`,
)}
</ol>
<div id="phBody" class="ph-phones off">
  <h3>Phones</h3>
  <div id="phList"></div>
  <div class="ph-row"><button id="phRemoveAll" type="button" title="Every phone has to be paired again">Disconnect all</button></div>
  <p class="muted small">A new phone may read and reply. Its level is changed here.</p>
  <div class="ph-row"><button id="phTest" type="button" title="Asks this computer's own address, the way a phone does">Test from here</button><span id="phTestOut"></span></div>
  <label class="ph-check"><input type="checkbox" id="phAwake"> Keep this computer awake while Phone access is on</label>
  <p id="phAwakeNote" class="muted small">${TEXTS.awakeUsual}</p>
  <details id="phAdvanced">
    <summary>Advanced</summary>
    <label for="phAddress">Address the phone opens</label>
    <div class="ph-row"><input id="phAddress" type="text" spellcheck="false" autocomplete="off" placeholder="https://my-computer.tail1234.ts.net"><button id="phFind" type="button" title="Use the address Tailscale reports for this computer">Use Tailscale's</button></div>
    <p class="muted small">Filled in from Tailscale. Enter one yourself only when the phone reaches this computer another way.</p>
    <label for="phPort">Port on this computer</label>
    <input id="phPort" type="number" min="1024" max="65535" style="width: 120px">
    <p class="muted small">While Phone access is on, Tallowbrook keeps this set up in Tailscale, and takes it away when it is switched off: <code id="phServe"></code></p>
  </details>
</div>
</div>`;

function phoneRow(phone, now) {
  const seen = phone.connected ? 'connected now' : `last seen ${shortAge(phone.seen_ms, now)}`;
  const notified = phone.notified ? ' · gets notifications while it is on Tailscale' : '';
  const options = [
    ['view', 'View'],
    ['reply', 'Reply'],
    ['full', 'Full'],
  ]
    .map(([value, label]) => html`<option value="${value}"${phone.level === value ? html` selected` : ''}>${label}</option>`);
  return html`<div class="ph-phone" data-phone="${phone.id}">
    <div class="ph-phone-main"><b class="ph-name">${phone.name}</b><span class="muted small">${seen + notified}</span></div>
    <select data-level title="${LEVEL_TEXTS[phone.level] ?? ''}">${options}</select>
    <button type="button" class="small" data-remove>Remove</button>
  </div>`;
}

export function phonesHtml(phones, now) {
  return phones.length ? phones.map((phone) => phoneRow(phone, now)) : html`<div class="muted small">${TEXTS.noPhones}</div>`;
}

// The buttons under a set-up step; `checking` while Tailscale is asked again.
export function stepButtonsHtml(step, checking) {
  const parts = [];
  if (step.command) parts.push(html`<code>${step.command}</code>`);
  if (step.button && step.link) parts.push(html`<button type="button" data-link="${step.link}">${step.button}</button>`);
  if (step.check) parts.push(html`<button type="button" class="small" data-check>${checking ? 'Checking…' : 'Check again'}</button>`);
  return parts;
}

export function barPhoneHtml(text) {
  return html`${PHONE_ICON}<span id="barPhoneText">${text}</span>`;
}
