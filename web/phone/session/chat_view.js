// The chat's messages as elements: what was said, notes, the bubble of a message on its way and
// the line of a working session.
import { clockTime } from '../../shared/model.js';
import { dot, h, safeHtml } from '../dom.js';

function claudeNode(msg) {
  const parts = (msg.parts ?? []).map((part) => (part.kind === 'tool' ? h('div', { class: 'tool', text: part.line ?? '' }) : safeHtml(part.html ?? '')));
  if (parts.length === 0 && msg.text) parts.push(h('p', { text: msg.text }));
  return h('div', { class: 'msg-claude' }, h('div', { class: 'msg-who', text: `Claude${msg.ms ? ` · ${clockTime(msg.ms)}` : ''}` }), parts);
}

export function messageNode(msg) {
  if (msg.who === 'you') return h('div', { class: 'msg-you', text: msg.text ?? '' });
  if (msg.who === 'note') return h('div', { class: 'msg-note', text: msg.text ?? '' });
  return claudeNode(msg);
}

// An item of `chatItems`; onEarlier(): "Earlier messages" was tapped.
function itemNode(item, onEarlier) {
  switch (item.kind) {
    case 'earlier':
      return h('button', { type: 'button', class: 'btn link more', text: 'Earlier messages', onclick: onEarlier });
    case 'error':
      return h('p', { class: 'error', text: item.text });
    case 'note':
      return h('p', { class: 'note', text: item.text });
    case 'pending':
      return h('div', { class: 'msg-you pending', text: item.text });
    case 'working':
      return h('div', { class: 'working-line' }, dot('working'), h('span', { text: item.text }));
    default:
      return messageNode(item.msg);
  }
}

export function chatNodes(items, onEarlier) {
  return items.map((item) => itemNode(item, onEarlier));
}
