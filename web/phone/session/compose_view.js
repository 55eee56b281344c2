// The chat's compose area as elements: the photos held, the message box, its buttons and the file
// picker. The elements stay while the page lives, so the box keeps its focus and text.
import { h } from '../dom.js';

const MAX_BOX_PX = 132;

// on: { typed(), photo() (a file was picked), send() }.
export function composeNodes(text, on) {
  const box = h('textarea', { class: 'message', rows: 1, placeholder: 'Message', 'aria-label': 'Message', value: text, oninput: on.typed });
  const fileInput = h('input', { type: 'file', accept: 'image/*', hidden: true, onchange: on.photo });
  const photoButton = h('button', { type: 'button', class: 'btn', 'aria-label': 'Add a photo', title: 'Add a photo', text: '📷', onclick: () => fileInput.click() });
  const sendButton = h('button', { type: 'button', class: 'btn primary', text: 'Send', onclick: on.send });
  const thumbs = h('div', { class: 'thumbs' });
  return { box, fileInput, photoButton, sendButton, thumbs, row: h('div', { class: 'compose-row' }, photoButton, box, sendButton) };
}

// The box as tall as its text, up to six lines or so.
export function grow(box) {
  box.style.height = 'auto';
  box.style.height = `${Math.min(MAX_BOX_PX, box.scrollHeight)}px`;
}

// The held photos, each with its button to leave it out (onDrop(index)), and the note of where they are kept.
export function thumbNodes(photos, onDrop) {
  const nodes = photos.map((photo, i) => {
    const label = `Leave photo ${i + 1} out`;
    return h(
      'span',
      { class: 'thumb' },
      h('img', { src: photo.thumb, alt: `Photo ${i + 1}` }),
      h('button', { type: 'button', 'aria-label': label, title: label, text: '×', onclick: () => onDrop(i) }),
    );
  });
  if (photos.length) nodes.push(h('span', { class: 'note', text: 'Kept on the computer for a week.' }));
  return nodes;
}
