// The commit view's state as HTML: its layout, the changed files grouped by session, the shelves,
// and the selected file's hunks or side-by-side diff.
import { html } from '../../../shared/html.js';
import { renderDiff } from '../../core/diff_view.js';
import { countText } from '../../core/formats.js';
import { splitPath } from '../../core/paths.js';
import { splitBar } from '../../core/splits.js';
import { shelfAge } from '../merge_model.js';
import { fileLetter, fileTitle, groupTick, isUntracked, operationNote, ownerGroups } from '../model.js';
import { fileTickBox, tickBox } from '../tick_box.js';

export const MARKUP = html`
<div class="cm-head">
  <span class="cm-title"></span>
  <span class="cm-busy muted"></span>
  <span class="cm-tools">
    <button type="button" data-cm="refresh">Refresh</button>
    <button type="button" data-cm="history" title="Snapshots of this folder: bring back a file as it was, even one that was never committed">Local history</button>
    <button type="button" data-cm="log" title="Branches, commit graph and diffs">Log</button>
    <button type="button" data-cm="close">Close</button>
  </span>
</div>
<div class="cm-body">
  <div class="cm-left">
    <div id="cmLists" class="cm-lists"></div>
    <div class="cm-commit">
      <textarea id="cmMessage" rows="4" spellcheck="false"></textarea>
      <div id="cmWhy" class="muted small"></div>
      <div class="cm-buttons">
        <button type="button" data-cm="commitpush" title="Commit what is ticked, then push">Commit and push</button>
        <button type="button" class="primary" data-cm="commit">Commit</button>
      </div>
    </div>
  </div>
  ${splitBar({ cssVar: '--cm-left', min: 240, max: 900 })}
  <div id="cmRight" class="cm-right"></div>
</div>`;

function letterClass(file) {
  return file.conflict ? 'C' : fileLetter(file);
}

function fileRowHtml(view, file) {
  const { folder, name } = splitPath(file.path);
  const box = fileTickBox(
    file,
    'cm-conflict',
    (partly) => html`data-tick="file" title="${partly ? 'Partly staged - tick to stage all of it' : 'Include this file in the commit'}"`,
  );
  const selected = file.path === view.selected;
  return html`<div class="cm-file l-${letterClass(file)}${selected ? ' sel' : ''}" data-file="${file.path}" title="${fileTitle(file)}">
    <span class="cm-mark">${selected ? '▸' : ''}</span>${box}<span class="cm-letter">${fileLetter(file)}</span><span class="cm-fname">${name}</span><span class="cm-fdir">${folder}</span>
  </div>`;
}

function shelvesHtml(view) {
  if (!view.shelves.length) return '';
  const now = Date.now();
  const rows = view.shelves
    .map((shelf) => {
      const files = shelf.files ?? [];
      const title = files.map((file) => file.path).join('\n');
      return html`<div class="cm-shelf" data-shelf="${shelf.id}" title="${title}">
        <span class="cm-shelf-name">${shelf.name}</span><span class="muted small">${`${countText(files.length, 'file')} - ${shelfAge(shelf.time_ms, now)}`}</span>
        <button type="button" class="small" data-shelf-act="apply" title="Bring these changes back into the working tree">Unshelve</button><button type="button" class="small" data-shelf-act="drop" title="Delete this shelf for good">Delete</button>
      </div>`;
    });
  return html`<div class="cm-group cm-shelves"><div class="cm-group-head"><span>Shelved</span><span class="count">${view.shelves.length}</span></div>${rows}</div>`;
}

// The left column: the notes, the files grouped by the session that changed them, the shelves.
// nameOf(id): a session's name.
export function listsHtml(view, nameOf) {
  const note = view.note ? html`<div class="cm-note ${view.note.ok ? 'ok' : 'err'}">${view.note.text}</div>` : '';
  if (!view.status) return html`${note}${view.note ? '' : html`<div class="muted">Loading...</div>`}`;
  const parts = [note];
  const files = view.status.files ?? [];
  const operation = operationNote(view.status, false);
  if (operation) parts.push(html`<div class="cm-note ${operation.ok ? 'ok' : 'err'}">${operation.text}</div>`);
  const conflicts = files.filter((file) => file.conflict);
  if (conflicts.length) {
    parts.push(html`<div class="cm-group"><div class="cm-group-head"><span>Conflicts</span><span class="count">${conflicts.length}</span></div>${conflicts.map((file) => fileRowHtml(view, file))}</div>`);
  }
  ownerGroups(files, view.owners, nameOf).forEach((group, i) => {
    const title = group.session
      ? html`<a href="#" class="cm-session" data-session="${group.session}" title="Open this session">${group.title}</a>`
      : html`<span>${group.title}</span>`;
    const shelve = html`<button type="button" class="small" data-cm="shelve" title="Put these changes away as a named stash; the files go back to their committed state">Shelve</button>`;
    parts.push(html`<div class="cm-group" data-group="${i}"><div class="cm-group-head">${tickBox(groupTick(group.files), html`data-tick="group" title="Include every file of this list"`)}${title}<span class="count">${group.files.length}</span>${shelve}</div>${group.files.map((file) => fileRowHtml(view, file))}</div>`);
  });
  if (files.length === 0) parts.push(html`<div class="muted">No uncommitted changes in this repository.</div>`);
  parts.push(shelvesHtml(view));
  return parts;
}

function hunkHtml(hunk, section) {
  const lines = hunk.lines
    .map(
      (line) =>
        html`<div class="cm-line ${line.kind}"><span class="cm-no">${line.old_no ?? ''}</span><span class="cm-no">${line.new_no ?? ''}</span><span class="cm-text">${line.text === '' ? ' ' : line.text}</span></div>`,
    );
  return html`<div class="cm-hunk">
    <div class="cm-hunk-head"><input type="checkbox" data-tick="hunk" data-section="${section}" data-index="${hunk.index}"${section === 'staged' ? html` checked` : ''} title="${hunk.header}"><span class="cm-at">${hunk.header}</span><span class="add">+${hunk.adds}</span><span class="del">-${hunk.dels}</span></div>
    <div class="cm-lines">${lines}</div>
  </div>`;
}

function sectionHtml(title, hunks, section) {
  if (!hunks) return '';
  const body = hunks.hunks.length
    ? hunks.hunks.map((hunk) => hunkHtml(hunk, section))
    : hunks.note
      ? html`<div class="cm-muted-box">${hunks.note}</div>`
      : '';
  return html`<div class="cm-section"><h4>${title} <span class="muted">${countText(hunks.hunks.length, 'hunk')}</span></h4>${body}</div>`;
}

function bodyHtml(view, file) {
  const data = view.file;
  if (!data) return html`<div class="muted">Loading...</div>`;
  if (isUntracked(file)) {
    if (!data.diff) return html`<div class="muted">Loading...</div>`;
    return html`<h4>New file - tick it on the left to include all of it</h4>${renderDiff(data.diff, '', 'new file').html}`;
  }
  if (view.sideBySide) {
    if (!data.diff) return html`<div class="muted">Loading...</div>`;
    return renderDiff(data.diff, data.diff.base, file.unstaged ? 'working file' : 'staged').html;
  }
  const staged = sectionHtml('In the next commit', data.staged, 'staged');
  const unstaged = sectionHtml('Not staged', data.unstaged, 'unstaged');
  return staged || unstaged ? html`${staged}${unstaged}` : html`<div class="muted">Loading...</div>`;
}

// The right column: the selected file's hunks or side-by-side diff, or the merge tool of a conflict.
export function rightHtml(view, file, merge) {
  if (!view.status) return html`<div class="muted">Loading...</div>`;
  if (!file) return html`<div class="cm-empty muted">${view.status?.files?.length ? 'Pick a file to see its changes.' : 'Nothing to commit.'}</div>`;
  const path = file.old_path ? `${file.old_path} -> ${file.path}` : file.path;
  if (file.conflict) {
    return html`<div class="cm-toolbar"><span class="cm-path">${path}</span>${merge.toolsHtml()}</div><div class="cm-merge">${merge.bodyHtml()}</div>`;
  }
  const toggle = isUntracked(file)
    ? ''
    : html`<label class="cm-toggle" title="Whole file, old and new next to each other"><input type="checkbox" data-cm="side"${view.sideBySide ? html` checked` : ''}> Side by side</label>`;
  return html`<div class="cm-toolbar"><span class="cm-path">${path}</span>${toggle}</div><div class="cm-diff">${bodyHtml(view, file)}</div>`;
}
