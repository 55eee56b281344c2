// The floating "Quote in reply" button over a selection in the console in view or the plan view.
import { region } from '../core/dom.js';
import { pillPosition } from './quote.js';

// ctx: compose (createCompose), consoles, closePlan()
export function createQuotePill(ctx) {
  const pill = region('quotePill', 'button');
  pill.type = 'button';
  pill.textContent = 'Quote in reply';
  pill.hidden = true;
  let current = null;

  // A press must not take the selection away before the click reads it.
  pill.addEventListener('mousedown', (event) => event.preventDefault());
  pill.addEventListener('click', () => {
    if (!current) return;
    const { text, source, id } = current;
    hide();
    ctx.compose.quote(text);
    if (source === 'plan') ctx.closePlan?.();
    else ctx.consoles.view(id)?.clearSelection();
  });

  function hide() {
    current = null;
    pill.hidden = true;
  }

  // selection: {source: 'console' | 'plan', id, text, anchor, area (element)}; a blank text hides.
  function update(selection) {
    if (!selection || !String(selection.text ?? '').trim() || !selection.area) {
      hide();
      return;
    }
    current = selection;
    pill.hidden = false;
    const box = selection.area.getBoundingClientRect();
    const size = pill.getBoundingClientRect();
    const spot = pillPosition(
      { left: box.left, top: box.top, right: box.right, bottom: box.bottom },
      selection.anchor,
      { width: size.width, height: size.height },
    );
    pill.style.left = `${spot.left}px`;
    pill.style.top = `${spot.top}px`;
  }

  return { update, hide };
}
