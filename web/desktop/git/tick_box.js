// A tick box of a file or a group of files; `mixed` for one that is partly included.
import { html } from '../../shared/html.js';
import { stagingState } from './model.js';

// extra: the box's own attributes, an `html` fragment.
export function tickBox({ checked, mixed }, extra) {
  return html`<input type="checkbox"${checked ? html` checked` : ''}${mixed ? html` data-mixed="1"` : ''} ${extra}>`;
}

// A changed file's box after its staging state, or its "!" (`conflictClass`) while in conflict;
// attrs(partly): the box's own attributes, told whether the file is partly included.
export function fileTickBox(file, conflictClass, attrs) {
  if (file.conflict) return html`<span class="${conflictClass}">!</span>`;
  const staging = stagingState(file);
  return tickBox({ checked: staging === 'all', mixed: staging === 'part' }, attrs(staging === 'part'));
}
