// The line under a session row while shells run there: folded to its count, or open to a row per
// shell with its stop button where the session's console is hosted here.
import { html } from '../../shared/html.js';
import { runningLine, shellName } from './model.js';

function shellRowHtml(id, shell, hosted) {
  return html`<div class="sh-row" role="button" tabindex="0" data-session="${id}" data-task="${shell.id}"
    title="${`${shell.command} - click to see its output`}"><span class="sh-name">${shellName(shell)}</span>${
      hosted ? html`<button type="button" class="sh-stop" title="Stop this command - Claude is told it ended">■</button>` : ''
    }</div>`;
}

export function shellLineHtml(id, shells, { open, hosted }) {
  const tip = `${open ? 'Fold' : 'Show'} the commands Claude runs in the background here`;
  const rows = open ? shells.map((shell) => shellRowHtml(id, shell, hosted)) : '';
  return html`<div class="sh-line" data-session="${id}"><div class="sh-fold" role="button" tabindex="0" title="${tip}">${open ? '▾' : '▸'} ${runningLine(shells.length)}</div>${rows}</div>`;
}
