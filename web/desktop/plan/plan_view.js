// The plan view: the plan Claude proposed in a session, or the questions it asked, as formatted
// text in place of the console. The answer is always given in the console.
import { html, render } from '../../shared/html.js';
import { planBodyHtml } from './model.js';

// ctx: doc, close(), sessionName(id), openFile(path), onSelection(text, anchor, area)
export function createPlanView(ctx) {
  const { doc } = ctx;
  const element = doc.getElementById('planview');
  let session = null;
  let info = null;
  let open = false;

  function draw() {
    const file = info?.plan?.file;
    render(
      element,
      html`<div class="view-head plan-head"><span class="view-title">Plan</span><span class="muted">${ctx.sessionName(session)}</span>
      <span class="view-fill"></span>${file ? html`<button type="button" data-plan="file" title="${file}">Open the plan file</button>` : ''}
      <button type="button" data-plan="back">Back to the console</button></div>
      <div class="plan-body">${planBodyHtml(info)}</div>`,
    );
  }

  element.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-plan]') : null;
    if (button?.dataset.plan === 'back') ctx.close();
    else if (button?.dataset.plan === 'file' && info?.plan?.file) ctx.openFile(info.plan.file);
  });
  element.addEventListener('mouseup', () => {
    const selection = doc.getSelection?.();
    const text = selection?.toString() ?? '';
    const body = element.querySelector('.plan-body');
    if (!text.trim() || !body || !selection.rangeCount) {
      ctx.onSelection('', null, body);
      return;
    }
    const box = selection.getRangeAt(0).getBoundingClientRect();
    ctx.onSelection(text, { x: box.left, top: box.top, bottom: box.bottom }, body);
  });

  return {
    open(id, next) {
      session = id;
      info = next ?? null;
      open = true;
      element.hidden = false;
      draw();
    },
    update(next) {
      info = next ?? null;
      if (open) draw();
    },
    hide() {
      open = false;
      element.hidden = true;
    },
    isOpen: () => open,
    currentSession: () => session,
  };
}
