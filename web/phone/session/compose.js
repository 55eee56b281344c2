// The chat's compose area: the message, its photos, Send, and the keys. This module sends; the
// drafts it writes into outlive the page (see Drafts).
import { h } from '../dom.js';
import { PHOTOS_HELD, canAddPhoto, messageToSend } from './compose_model.js';
import { composeNodes, grow, thumbNodes } from './compose_view.js';
import { keyArea } from './keys.js';
import { readPhoto } from './photo.js';

const PENDING_REDRAW_MS = 30000;

// onSent(): a message went, so the chat shows its bubble.
export function chatCompose(app, id, drafts, onSent) {
  const nodes = composeNodes(drafts.text(id), {
    typed: () => {
      drafts.setText(id, nodes.box.value);
      grow(nodes.box);
    },
    photo: () => addPhoto(),
    send: () => send(),
  });
  const area = keyArea(app, id, 'chat');
  const box = h('div', { class: 'compose' }, nodes.thumbs, nodes.row, nodes.fileInput, area.keys.node, area.flash, area.failure);
  let addingPhoto = false;

  async function addPhoto() {
    const file = nodes.fileInput.files?.[0];
    nodes.fileInput.value = '';
    if (!file || drafts.photos(id).length >= PHOTOS_HELD) return;
    addingPhoto = true;
    area.fail('');
    draw();
    try {
      const { data, thumb } = await readPhoto(file);
      const answer = await app.call('photo', { session: id, data });
      drafts.photos(id).push({ path: answer.path, thumb });
    } catch (error) {
      area.fail(error.message || 'This photo could not be read.');
    }
    addingPhoto = false;
    draw();
  }

  async function send() {
    const photos = drafts.photos(id);
    const text = messageToSend(nodes.box.value, photos.map((p) => p.path));
    if (!text) return;
    area.fail('');
    nodes.sendButton.disabled = true;
    try {
      await app.call('say', { session: id, text });
      drafts.sent(id, nodes.box.value, photos.length, Date.now());
      nodes.box.value = '';
      grow(nodes.box);
      onSent();
      setTimeout(() => app.render(), PENDING_REDRAW_MS);
    } catch (error) {
      area.fail(error.message);
    }
    nodes.sendButton.disabled = false;
    draw();
    app.render();
  }

  function draw() {
    const photos = drafts.photos(id);
    nodes.photoButton.disabled = !canAddPhoto(photos.length, addingPhoto, app.isOn());
    const drop = (i) => {
      photos.splice(i, 1);
      draw();
    };
    nodes.thumbs.replaceChildren(...thumbNodes(photos, drop));
    area.keys.draw();
    return box;
  }

  return { draw };
}
