// The banner under the session bar and the two generic dialogs (confirm, ask for a text).
import { html, render } from '../../shared/html.js';

export const NOTE_MS = 7000;

export function createBanner(doc, timers = globalThis) {
  const banner = doc.getElementById('banner');
  let noteTimer = null;

  // `fragment`: an `html` fragment, or plain text.
  function showBanner(fragment, kind = 'warn') {
    if (noteTimer !== null) timers.clearTimeout(noteTimer);
    noteTimer = null;
    if (fragment === null || fragment === undefined) {
      banner.hidden = true;
      render(banner, null);
      return;
    }
    banner.className = `banner ${kind === 'err' ? 'err' : 'warn'}`;
    render(banner, fragment);
    banner.hidden = false;
  }

  function showNote(text, kind = 'warn', ms = NOTE_MS) {
    showBanner(html`${text}`, kind);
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
