// The head of the session page as elements: the session menu, the banner of a session that is not
// running, the chips and the tabs.
import { h } from '../dom.js';

// on: { rename(), end() }.
export function menuNode(row, on) {
  const menu = h(
    'div',
    { class: 'menu', hidden: true },
    h('button', { type: 'button', class: 'btn', text: 'Rename', onclick: on.rename }),
    h('button', { type: 'button', class: 'btn danger', text: row.running ? 'End session' : "Remove from the computer's list", onclick: on.end }),
  );
  const toggle = () => (menu.hidden = !menu.hidden);
  const button = h('button', { type: 'button', class: 'icon-btn', 'aria-label': 'Session menu', title: 'Session menu', text: '⋯', onclick: toggle });
  return h('span', { class: 'menu-wrap' }, button, menu);
}

export function resumeBanner(resuming, onResume) {
  return h(
    'div',
    { class: 'banner calm' },
    h('strong', { text: 'This session is not running.' }),
    h('div', { text: 'You can read it. Resuming starts its console on the computer.' }),
    h('button', { type: 'button', class: 'btn primary small', disabled: resuming, text: resuming ? 'Resuming on the computer…' : 'Resume', onclick: onResume }),
  );
}

function chipNode(chip) {
  if (chip.gauge === undefined) return h('span', { class: 'chip', text: chip.text });
  const gauge = h('span', { class: 'gauge' }, h('span', { style: `width:${chip.gauge}%` }));
  return h('span', { class: 'chip' }, 'context', gauge, chip.text);
}

// chips: from `chipsOf`.
export function chipsNode(chips) {
  return chips.length ? h('div', { class: 'chips' }, chips.map(chipNode)) : null;
}

// links: from `tabLinks`.
export function tabsNode(links) {
  return h('nav', { class: 'tabs' }, links.map((link) => h('a', { href: link.hash, class: link.on ? 'on' : '', text: link.name })));
}
