// The console tab's elements: the note above the screen, the box the terminal is scaled in, and
// its compose area (the size line, the keys, the line typed into the console).
import { h } from '../dom.js';
import { sizeLine } from './console_model.js';

export function consoleNodes() {
  const note = h('p', { class: 'note console-note' });
  const holder = h('div', { class: 'term' });
  const view = h('div', { class: 'console-box' }, holder);
  return { note, holder, view, pane: h('div', { class: 'console' }, note, view) };
}

export function setNote(note, text) {
  note.textContent = text;
  note.hidden = !text;
}

// onSend(input): the form was sent with this field.
export function consoleForm(onSend) {
  const input = h('input', { class: 'console-input', placeholder: 'Type into the console', 'aria-label': 'Type into the console', enterKeyHint: 'send' });
  const onsubmit = (event) => {
    event.preventDefault();
    onSend(input);
  };
  return h('form', { class: 'compose-row', onsubmit }, input, h('button', { type: 'submit', class: 'btn primary', text: 'Send' }));
}

export function sizeNodes(fitted, onToggle) {
  const line = sizeLine(fitted);
  return [h('span', { class: 'note', text: line.note }), h('button', { type: 'button', class: 'btn small', text: line.button, onclick: onToggle })];
}
