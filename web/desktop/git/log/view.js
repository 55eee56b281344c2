// The git view's state as HTML: its layout, the branch tree, the log with its lane graph, the chosen
// commit's files and message, the session that made it, and the blame of a diff line.
import { html } from '../../../shared/html.js';
import { splitBar } from '../../core/splits.js';
import { actionRowHtml } from '../actions.js';
import {
  anyFilter,
  authorLines,
  blameText,
  branchIcon,
  branchTitle,
  branchTree,
  branchesText,
  fileTreeLines,
  fullDate,
  graphShown,
  graphWidth,
  isLocalCommit,
  laneGraph,
  laneSvg,
  originText,
  refBadge,
  relativeDate,
} from './model.js';

const REVIEW_TITLE = 'Claude reviews what is new since the last review: new commits and uncommitted work. Read-only.';
const DATES = [
  ['', 'Date: any'],
  ['1', 'Last 24 hours'],
  ['7', 'Last 7 days'],
  ['30', 'Last 30 days'],
  ['90', 'Last 90 days'],
  ['365', 'Last year'],
];

export const MARKUP = html`
<div class="gv-head">
  <span class="gv-title"></span>
  <span class="gv-path muted small"></span>
  <span class="gv-note"></span>
  <span class="gv-actions"></span>
  <span class="gv-tools">
    <button type="button" data-gv="refresh" title="Reload branches and log">⟳ Refresh</button>
    <button type="button" data-gv="close" title="Back to the session (Esc)">✕ Close</button>
  </span>
</div>
<div class="gv-body">
  <div class="gv-diff" hidden>
    <div class="gv-diff-bar">
      <button type="button" data-gv="prev" title="Previous change (Shift+F7)">↑</button>
      <button type="button" data-gv="next" title="Next change (F7)">↓</button>
      <span class="gv-diff-path"></span>
      <span class="gv-diff-count muted"></span>
      <label class="gv-ws"><input type="checkbox" data-gv="ws"> Ignore whitespace</label>
      <button type="button" data-gv="closediff" title="Close the diff">✕</button>
    </div>
    <div class="gv-blame"></div>
    <div class="gv-diff-body" title="Click a line number on the right to see which commit and session wrote that line"></div>
  </div>
  ${splitBar({ cssVar: '--gv-diff', axis: 'y', min: 120, cls: 'gv-diff-split', hidden: true })}
  <div class="gv-main">
    <div class="gv-branches">
      <input class="gv-branch-search" type="search" placeholder="Branch or tag" autocomplete="off" spellcheck="false">
      <div class="gv-tree"></div>
    </div>
    ${splitBar({ cssVar: '--gv-left', min: 120, max: 520 })}
    <div class="gv-logcol">
      <div class="gv-filters">
        <input data-filter="text" type="search" placeholder="Text or hash" autocomplete="off" spellcheck="false">
        <select data-filter="branch"></select>
        <select data-filter="author"></select>
        <select data-filter="sinceDays">${DATES.map(([value, text]) => html`<option value="${value}">${text}</option>`)}</select>
        <input data-filter="paths" type="search" placeholder="Paths" autocomplete="off" spellcheck="false">
      </div>
      <div class="gv-log" tabindex="0"></div>
    </div>
    ${splitBar({ cssVar: '--gv-right', size: 'next', min: 220, max: 1100 })}
    <div class="gv-details">
      <div class="gv-files"></div>
      ${splitBar({ cssVar: '--gv-files', axis: 'y', min: 60 })}
      <div class="gv-info"></div>
    </div>
  </div>
</div>`;

const LOADING = html`<div class="muted">Loading…</div>`;

export function button(act, text, title = '') {
  return html`<button type="button" data-gv="${act}"${title ? html` title="${title}"` : ''}>${text}</button>`;
}

export const errorHtml = (text) => html`<div class="gv-error">${text}</div>`;

function badgesHtml(refs) {
  return (refs ?? []).map((ref) => {
    const badge = refBadge(ref);
    return html`<span class="gv-ref gv-ref-${badge.kind}" title="${badge.title}">${badge.text}</span>`;
  });
}

// The repository's action row in the head, once its status is known.
export function actionsHtml(view) {
  if (!view.status) return null;
  return html`${actionRowHtml(view.status, Boolean(view.busy))}${button('review', 'Review', REVIEW_TITLE)}${button('session', '＋ Session', 'Start a Claude session in this repository')}`;
}

export function optionsHtml(options) {
  return options.map(([value, text]) => html`<option value="${value}">${text}</option>`);
}

function branchRowHtml(branch, active) {
  const marks = [
    branch.ahead ? html`<span class="gv-ahead" title="${branch.ahead} to push">↑${branch.ahead}</span>` : '',
    branch.behind ? html`<span class="gv-behind" title="${branch.behind} to pull">↓${branch.behind}</span>` : '',
    branch.gone ? html`<span class="gv-gone">gone</span>` : '',
  ];
  return html`<div class="gv-branch${active === branch.name ? ' active' : ''}" data-branch="${branch.name}" title="${branchTitle(branch)}"><span class="gv-icon">${branchIcon(branch)}</span><span class="gv-bname">${branch.label}</span>${marks}</div>`;
}

// The branches found by `search`; `active`: the branch filter's value.
export function branchesHtml(branches, search, active) {
  const tree = branchTree(branches, search);
  const rows = [html`<div class="gv-branch${active === '' ? ' active' : ''}" data-branch="">All branches</div>`];
  if (tree.head) rows.push(html`<div class="gv-branch${active === 'HEAD' ? ' active' : ''}" data-branch="HEAD">HEAD (Current Branch)</div>`);
  rows.push(html`<div class="gv-heading">Local</div>`);
  rows.push(tree.local.length ? tree.local.map((b) => branchRowHtml(b, active)) : html`<div class="muted small gv-none">none</div>`);
  if (tree.anyRemote) {
    rows.push(html`<div class="gv-heading">Remote</div>`);
    for (const remote of tree.remotes) rows.push(html`<div class="gv-subheading">${remote.name}</div>`, remote.branches.map((b) => branchRowHtml(b, active)));
  }
  return rows;
}

function logRowsHtml(view, filters, now) {
  const graph = graphShown(filters) ? laneGraph(view.entries) : null;
  const width = graph ? graphWidth(graph) : 0;
  return view.entries.map((entry, i) => {
    const title = `${entry.subject}${entry.pushed ? '' : '\nNot pushed yet'}`;
    const hash = html`${entry.pushed ? '' : html`<span class="gv-unpushed" aria-label="not pushed">↑</span>`}${entry.short}`;
    return html`<div class="gv-entry${entry.hash === view.selected ? ' sel' : ''}" data-hash="${entry.hash}" title="${title}">
          ${graph ? laneSvg(graph[i], width) : ''}<span class="gv-subject">${entry.subject}</span>${badgesHtml(entry.refs)}<span class="gv-author" title="${entry.email}">${entry.author}</span><span class="gv-short">${hash}</span><span class="gv-date" title="${fullDate(entry.time_ms)}">${relativeDate(entry.time_ms, now)}</span>
        </div>`;
  });
}

export function logHtml(view, filters, now) {
  if (view.entries.length > 0) return html`${logRowsHtml(view, filters, now)}${view.more ? html`<div class="muted gv-more">scroll for more…</div>` : ''}`;
  if (view.loading) return html`<div class="muted gv-empty">Loading…</div>`;
  if (view.logError) return errorHtml(view.logError);
  return html`<div class="muted gv-empty">${anyFilter(filters) ? 'No commits match the filters.' : 'No commits.'}</div>`;
}

// The chosen commit's files as a tree, the one in the diff marked.
export function filesHtml(view) {
  const hash = view.selected;
  if (!hash) return null;
  if (view.fileErrors.has(hash)) return errorHtml(view.fileErrors.get(hash));
  const files = view.files.get(hash);
  if (!files) return LOADING;
  if (files.length === 0) return html`<div class="muted">No file changes (merge or empty commit).</div>`;
  return fileTreeLines(files).map((line) => {
    if (line.kind === 'top') return html`<div class="gv-tree-top">${line.text}</div>`;
    if (line.kind === 'folder') {
      return html`<div class="gv-folder" data-vars="--indent:${line.indent}px">📁 ${line.name} <span class="muted">${line.count}</span></div>`;
    }
    const shown = view.diffFile?.path === line.file.path ? ' sel' : '';
    return html`<div class="gv-file s-${line.file.status}${shown}" data-path="${line.file.path}" data-vars="--indent:${line.indent}px" title="${line.title}">${line.name}</div>`;
  });
}

// The session and turn that made commit `hash`, as far as known; `nameOf(id)` a session's name.
function originHtml(view, hash, nameOf) {
  const origin = view.origins.has(hash) ? view.origins.get(hash) : undefined;
  const buttons = [];
  if (origin) {
    buttons.push(html`<button type="button" class="small" data-gv="opensession" data-session="${origin.session}" title="Open that session">Open session</button>`);
    if (origin.turn) {
      buttons.push(html`<button type="button" class="small" data-gv="showturn" data-session="${origin.session}" data-turn="${origin.turn}" title="What that prompt changed">Show that turn</button>`);
    }
  }
  return html`<div class="gv-origin"><span>${originText(origin, nameOf)}</span>${buttons}</div>`;
}

export function infoHtml(view, nameOf, anyRemote) {
  const hash = view.selected;
  const detail = hash ? view.details.get(hash) : null;
  if (!detail) return null;
  const edit = isLocalCommit(hash, view.entries, anyRemote)
    ? button('edit', 'Edit message', "Edit this commit's message (F2)")
    : button('edit', 'View message', 'Already pushed - view the message (F2). Editing it would need a force-push.');
  const branches = detail.branches?.length ? html`<div class="muted small">${branchesText(detail.branches)}</div>` : '';
  return html`<div class="gv-info-tools">${edit}</div>
      <pre class="gv-message">${detail.message}</pre>
      ${originHtml(view, hash, nameOf)}
      ${authorLines(detail).map((line) => html`<div class="muted small">${line}</div>`)}
      <div class="gv-refs">${badgesHtml(detail.refs)}</div>
      ${branches}`;
}

export function blameHtml(view, nameOf) {
  const blame = view.blame;
  if (!blame) return null;
  const close = button('closeblame', '✕', 'Close');
  if (blame.loading) return html`<span>Line ${blame.line}: looking it up...</span>`;
  if (blame.error) return html`<span class="gv-error">${blame.error}</span>${close}`;
  const info = blame.info;
  const origin = info.uncommitted ? '' : originHtml(view, info.hash, nameOf);
  return html`<span>${blameText(blame.line, info)}</span>${button('showcommit', 'Show commit', 'Select that commit in the log')}${origin}${close}`;
}

export const diffPathText = (file) => (file.old_path && file.old_path !== file.path ? `${file.old_path} → ${file.path}` : file.path);

export { LOADING };
