// The banner under the session bar and the two generic dialogs (confirm, ask for a text).
import { escapeHtml } from '../../shared/model.js';

export const NOTE_MS = 7000;

export function createBanner(doc, timers = globalThis) {
  const banner = doc.getElementById('banner');
  let noteTimer = null;

  // `html` is trusted markup of the page; outside text goes through showNote.
  function showBanner(html, kind = 'warn') {
    if (noteTimer !== null) timers.clearTimeout(noteTimer);
    noteTimer = null;
    if (html === null || html === undefined) {
      banner.hidden = true;
      banner.innerHTML = '';
      return;
    }
    banner.className = `banner ${kind === 'err' ? 'err' : 'warn'}`;
    banner.innerHTML = html;
    banner.hidden = false;
  }

  function showNote(text, kind = 'warn', ms = NOTE_MS) {
    showBanner(escapeHtml(text), kind);
    noteTimer = timers.setTimeout(() => {
      noteTimer = null;
      showBanner(null);
    }, ms);
  }

  return { showBanner, showNote };
}

function whenClosed(dialog) {
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true });
  });
}

export function createDialogs(doc) {
  async function confirmDialog(title, text, okLabel = 'OK') {
    const dialog = doc.getElementById('dlgConfirm');
    dialog.querySelector('.dlg-title').textContent = title;
    dialog.querySelector('.dlg-text').textContent = text;
    dialog.querySelector('.dlg-ok').textContent = okLabel;
    dialog.returnValue = '';
    dialog.showModal();
    dialog.querySelector('.dlg-ok').focus();
    return (await whenClosed(dialog)) === 'ok';
  }

  async function askText(title, label, initial = '') {
    const dialog = doc.getElementById('dlgText');
    const input = dialog.querySelector('.dlg-input');
    dialog.querySelector('.dlg-title').textContent = title;
    dialog.querySelector('.dlg-label').textContent = label;
    input.value = initial ?? '';
    dialog.returnValue = '';
    dialog.showModal();
    input.focus();
    input.select();
    const result = await whenClosed(dialog);
    return result === 'ok' ? input.value.trim() : null;
  }

  return { confirmDialog, askText };
}
