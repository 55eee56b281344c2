// The session header (`bar`) above the console: its elements in their fixed order, the slots that
// later views fill, and drawing it for the session in view.
import { html, render } from '../../shared/html.js';
import { el } from '../core/dom.js';
import { closeText, resumeText, stateView, subLine, usageView } from './model.js';

// Elements whose content another part of the window supplies. Each stays hidden until that part
// registers it: the header's `bar.slot(id, {render(record, element) -> shown, click(record, event)})`.
export const BAR_SLOTS = Object.freeze(['btnPlan', 'btnChanges', 'barPhone', 'btnCode']);

const MARKUP = html`
<span id="barDot" class="dot"></span>
<div class="bar-names"><div id="barTitle" class="bar-title"></div><div id="barSub" class="bar-sub"></div></div>
<span class="bar-fill"></span>
<span id="barUsage" class="bar-usage" hidden></span>
<button id="btnPlan" type="button" class="bar-btn" hidden></button>
<button id="btnChanges" type="button" class="bar-btn" hidden></button>
<span id="barPhone" class="tag" hidden></span>
<span id="barRemote" class="bar-remote" hidden>
  <button id="btnRemoteOpen" type="button" class="bar-btn remote-on" title="Open this session's Remote Control page in the browser">Remote control on</button>
  <button id="btnRemoteOff" type="button" class="bar-btn" title="Turn Remote Control off in this session">Turn off</button>
</span>
<span id="barState" class="state"></span>
<span id="barBg" class="tag bg-tag" hidden></span>
<button id="btnShells" type="button" class="bar-btn" hidden title="Commands Claude runs in the background here"></button>
<button id="btnResume" type="button" class="bar-btn primary" hidden></button>
<span class="bar-more">
  <button id="btnCode" type="button" class="bar-btn" hidden aria-haspopup="menu" aria-expanded="false" title="Code of this folder - every file as a tree">Code</button>
  <div id="codeMenu" class="menu bar-menu" role="menu" hidden></div>
</span>
<button id="btnDetails" type="button" class="bar-btn" title="Show or hide the details drawer">Details</button>
<span class="bar-more">
  <button id="btnMore" type="button" class="bar-btn" aria-haspopup="menu" aria-expanded="false" title="More for this session">More</button>
  <div id="barMenu" class="menu bar-menu" role="menu" hidden></div>
</span>
<button id="btnClose" type="button" class="bar-btn"></button>`;

export function fillBar(doc) {
  render(doc.getElementById('bar'), MARKUP);
}

export function createBarSlots() {
  const slots = new Map();
  const menuItems = new Map();
  return {
    slots,
    menuItems,
    slot(id, spec) {
      if (!BAR_SLOTS.includes(id)) throw new Error(`the session bar has no slot ${id}`);
      slots.set(id, spec);
    },
    // A More menu item of a later part: {shown(record) -> boolean, run(record)}.
    menuItem(id, spec) {
      menuItems.set(id, spec);
    },
  };
}

function renderUsage(element, row) {
  const view = usageView(row);
  element.hidden = !view;
  if (!view) return;
  const { meter } = view;
  element.replaceChildren(
    el('span', { class: `ctx-meter ${meter.level}`, title: meter.title }, el('span', { style: `width:${meter.width}%` })),
    el('span', { class: 'ctx-text', title: view.contextTitle, text: view.contextText }),
    el('span', { class: 'cost', title: view.costTitle, text: view.cost }),
  );
}

// page: the page core; remote(id): the session's Remote Control state or null.
export function renderBar(page, slots, remote) {
  const { doc } = page;
  const record = page.sessions.active();
  if (!record) return;
  const part = (id) => doc.getElementById(id);

  part('barDot').className = `dot st-${record.status}`;
  part('barTitle').textContent = page.sessionName(record);
  const sub = part('barSub');
  sub.textContent = subLine(record);
  sub.title = record.cwd ?? '';
  renderUsage(part('barUsage'), page.ask('usageRow', record.id) ?? null);

  for (const id of BAR_SLOTS) {
    const element = part(id);
    const spec = slots.slots.get(id);
    element.hidden = !(spec && spec.render(record, element));
  }

  const on = remote(record.id);
  part('barRemote').hidden = !on;
  part('btnRemoteOpen').disabled = !on?.url;

  const state = stateView(record);
  const stateElement = part('barState');
  stateElement.textContent = state.text;
  stateElement.title = state.title;
  stateElement.className = state.className;

  const resume = resumeText(record);
  part('btnResume').hidden = !resume;
  part('btnResume').textContent = resume;
  part('btnDetails').setAttribute('aria-pressed', String(Boolean(page.ask('drawerOpen'))));
  part('btnClose').textContent = closeText(record);
}
