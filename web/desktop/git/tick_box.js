// A tick box of a file or a group of files; `mixed` for one that is partly included.
import { html } from '../../shared/html.js';

// extra: the box's own attributes, an `html` fragment.
export function tickBox({ checked, mixed }, extra) {
  return html`<input type="checkbox"${checked ? ' checked' : ''}${mixed ? html` data-mixed="1"` : ''} ${extra}>`;
}
