// The code view's state as HTML: its layout, the tree of the folder, what go to file and find in
// files found, the tabs, the crumbs and the messages in place of the editor.
import { html, join } from '../../shared/html.js';
import { baseName, countText, fileIcon, folderOf, hitPattern, sizeText, splitByPattern, stateLabel, treeSummary } from './model.js';

const INDENT_PX = 14;
const PICK_TEXT = 'Pick a file in the tree to see it here.';

// keys: the texts of the view's shortcuts (`viewKeyTexts()`).
export function markup(keys) {
  return html`
<div class="cv-head">
  <span class="cv-root"></span>
  <span class="cv-crumbs"></span>
  <span class="cv-badge" title="Claude writes the code; this view only shows it">read-only</span>
  <span class="cv-tools">
    <button type="button" data-cv="find" title="${keys.find}">Find</button>
    <button type="button" data-cv="annotate" data-git aria-pressed="false" title="Who changed each line, and when (git blame)">Annotate</button>
    <button type="button" data-cv="history" data-git title="Every commit that changed this file, in the Git log">History</button>
    <button type="button" data-cv="diff" data-git title="What changed in this file since the last commit, in the commit window">Diff</button>
    <button type="button" data-cv="editor" title="Open this file in your editor">Open in your editor</button>
    <button type="button" data-cv="refresh" title="Read the files and git's state again">Refresh</button>
    <button type="button" data-cv="close" title="Back to the console (Esc)">Close</button>
  </span>
</div>
<div class="cv-body">
  <div class="cv-side" style="width: 290px">
    <div class="cv-find">
      <input class="cv-query" type="text" autocomplete="off" spellcheck="false" aria-label="Go to file or find in files" placeholder="${keys.goToFile}">
      <button type="button" class="cv-mode" data-cv="mode" aria-pressed="false" title="${keys.inText}">In text</button>
    </div>
    <div class="cv-opts" hidden>
      <button type="button" data-opt="matchCase" aria-pressed="false" title="Match case">Aa</button>
      <button type="button" data-opt="word" aria-pressed="false" title="Whole words only">W</button>
      <button type="button" data-opt="regex" aria-pressed="false" title="A regular expression">.*</button>
      <span class="cv-count"></span>
    </div>
    <div class="cv-tree" role="tree" aria-label="Files" tabindex="0"></div>
  </div>
  <div class="cv-grip" title="Drag to resize"></div>
  <div class="cv-main">
    <div class="cv-tabs" role="tablist"></div>
    <div class="cv-pane"><div class="cv-editor" hidden></div><div class="cv-message"></div></div>
    <div class="cv-status"></div>
  </div>
</div>`;
}

function iconHtml(name) {
  const icon = fileIcon(name);
  return html`<span class="cv-icon" data-vars="--icon:var(${icon.colour})">${icon.text}</span>`;
}

// The text with the characters at `positions` (indexes from `offset` on) marked.
function markedChars(text, positions, offset) {
  const marked = new Set(positions.map((at) => at - offset));
  return text.split('').map((char, i) => (marked.has(i) ? html`<mark>${char}</mark>` : char));
}

function markedMatches(text, pattern) {
  return splitByPattern(text, pattern).map((part, i) => (i % 2 ? html`<mark>${part}</mark>` : part));
}

function rowTitle(row, state) {
  let title = row.path;
  if (state) title += ` - ${stateLabel(state)}`;
  if (row.kind === 'dir') title += ` - ${countText(row.entry.files ?? 0, 'file')}`;
  return title;
}

// A session's mark on a file it edited lately, or on a folder holding one.
function editedDot(row, edited) {
  const lower = row.path.toLowerCase();
  if (row.kind === 'file' && edited.has(lower)) return html`<span class="cv-dot" title="${`${edited.get(lower)} edited it lately`}"></span>`;
  if (row.kind === 'dir' && [...edited.keys()].some((key) => key.startsWith(`${lower}/`))) {
    return html`<span class="cv-dot" title="A session edited files in here lately"></span>`;
  }
  return '';
}

function treeRowHtml(row, { unfolded, current, edited }) {
  const { entry } = row;
  const state = entry.state ?? '';
  const caret = row.kind === 'dir' ? html`<span class="cv-caret">${unfolded.has(row.path) ? '▾' : '▸'}</span>` : html`<span class="cv-caret"></span>`;
  const mark = row.kind === 'dir' ? html`<span class="cv-folder">▰</span>` : iconHtml(entry.name);
  const classes = ['cv-row', `cv-${row.kind}`];
  if (state) classes.push(`cv-st-${state}`);
  if (row.kind === 'file' && row.path === current) classes.push('current');
  return html`<div class="${classes.join(' ')}" role="treeitem" data-key="${row.key}" title="${rowTitle(row, state)}" data-vars="--indent:${6 + row.depth * INDENT_PX}px">${caret}${mark}<span class="cv-name">${entry.name}</span>${editedDot(row, edited)}</div>`;
}

// The folder's tree: its summary, a note when it could not be read, the rows.
// place: { unfolded, current, edited: Map(lower-cased path -> session name) }.
export function treeHtml(state, rows, place) {
  const note = state.rootError ? html`<div class="cv-note">${state.rootError}</div>` : '';
  return html`<div class="cv-summary">${treeSummary(state)}</div>${note}${rows.map((row) => treeRowHtml(row, place))}`;
}

function filesFound(view) {
  const rows = [];
  const parts = view.matches.map((match) => {
    const nameStart = match.path.lastIndexOf('/') + 1;
    const folder = nameStart > 0 ? match.path.slice(0, nameStart - 1) : '';
    const row = { key: `m:${match.path}`, kind: 'match', path: match.path };
    rows.push(row);
    return html`<div class="cv-row cv-match" data-key="${row.key}" title="${match.path}">${iconHtml(match.path)}<span class="cv-name">${markedChars(match.path.slice(nameStart), match.positions, nameStart)}</span><span class="cv-folder-text">${markedChars(folder, match.positions, 0)}</span></div>`;
  });
  return { rows, html: parts.length ? parts : html`<div class="cv-note">No file matches.</div>` };
}

function linesFound(view) {
  const pattern = hitPattern(view.text, view.options);
  const rows = [];
  const parts = view.groups.map((group) => {
    const fileRow = { key: `g:${group.path}`, kind: 'hitfile', path: group.path };
    rows.push(fileRow);
    const hits = group.hits.map((hit) => {
      const row = { key: `h:${group.path}:${hit.line}`, kind: 'hit', path: group.path, line: hit.line };
      rows.push(row);
      return html`<div class="cv-row cv-hit" data-key="${row.key}"><span class="cv-line">${hit.line}</span><span class="cv-hittext">${markedMatches(String(hit.text ?? '').trim(), pattern)}</span></div>`;
    });
    return html`<div class="cv-row cv-hitfile" data-key="${fileRow.key}" title="${group.path}">${iconHtml(group.path)}<span class="cv-name">${baseName(group.path)}</span><span class="cv-folder-text">${folderOf(group.path)}</span><span class="cv-hitcount">${group.hits.length}</span></div>${hits}`;
  });
  if (!parts.length) return { rows, html: html`<div class="cv-note">Nothing found.</div>` };
  const more = view.more ? html`<div class="cv-note">More lines match than are listed - make the search narrower.</div>` : '';
  return { rows, html: html`${parts}${more}` };
}

// What the tree shows while the find box is not empty: its rows (to move through) and its HTML.
export function foundHtml(view) {
  if (view.kind === 'files') return filesFound(view);
  if (view.kind === 'hits') return linesFound(view);
  return { rows: [], html: html`<div class="cv-note">${view.text}</div>` };
}

// states: Map(path -> git state letter).
export function tabsHtml(tabs, current, states) {
  return tabs.map((path) => {
    const name = baseName(path);
    const state = states.get(path) ?? '';
    return html`<div class="cv-tab${path === current ? ' current' : ''}${state ? ` cv-st-${state}` : ''}" role="tab" data-tab="${path}" title="${path}">${iconHtml(name)}<span class="cv-tabname">${name}</span><button type="button" class="cv-tabclose" aria-label="${`Close ${name}`}">✕</button></div>`;
  });
}

export function crumbsHtml(current) {
  const parts = current ? current.split('/').map((part) => html`<span>${part}</span>`) : [];
  return join(parts, html`<span class="cv-sep">/</span>`);
}

export const PICK_HTML = html`<p class="cv-pick">${PICK_TEXT}</p>`;
export const PICTURE_HTML = html`<div class="cv-picture"><img alt=""></div>`;
export const openFailedHtml = (path, error) => html`<p class="cv-error">${`Could not open ${path}: ${error}`}</p>`;
export const binaryHtml = (path, file) =>
  html`<div class="cv-binary"><p>${`${baseName(path)} is not text (${sizeText(file.size)}).`}</p><button type="button" data-cv="editor">Open in your editor</button></div>`;
