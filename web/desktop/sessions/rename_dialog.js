// Renaming a session: an empty name clears it, so the title falls back.
import { el, dialog, byId } from '../core/dom.js';

// ctx: model, sessionName(record), renderAll(), saveSoon(), consoles
export function createRenameDialog(ctx) {
  const node = dialog('dlgRename', () => [
    el('h3', { text: 'Rename the session' }),
    el('form', { method: 'dialog', id: 'renameForm' },
      el('input', { type: 'text', id: 'renameText' }),
      el('div', { class: 'tb-buttons' },
        el('button', { type: 'button', 'data-close': true, text: 'Cancel' }),
        el('button', { value: 'ok', class: 'primary', text: 'OK' }),
      ),
    ),
  ]);
  let target = null;

  node.addEventListener('close', () => {
    const record = ctx.model.get(target);
    if (node.returnValue === 'ok' && record) {
      record.name = byId('renameText').value.trim();
      ctx.renderAll();
      ctx.saveSoon();
    }
    target = null;
    ctx.consoles.focusActive();
  });

  function open(id) {
    const record = ctx.model.get(id);
    if (!record) return;
    target = id;
    node.returnValue = '';
    const input = byId('renameText');
    input.value = ctx.sessionName(record);
    node.showModal();
    input.select();
  }

  return { open };
}
