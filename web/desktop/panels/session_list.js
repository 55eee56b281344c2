// The Active and All Sessions panes: the session rows of the side panel.
import { escapeHtml } from '../../shared/model.js';
import { isAtOrInside, pathKey, shortName } from '../core/paths.js';
import { permModeLabel, statusLabel } from '../sessions/status.js';
import { lineIcon } from '../core/layout.js';

const PIN_ICON = lineIcon('<path d="M9 4h6l-1 6 3 3H7l3-3zM12 13v7"/>', 12);

// The short age of rows and lists: "now", "<m>m", "<h>h", "<d>d".
export function shortAge(then, now) {
  const s = Math.max(0, Math.floor((now - (then ?? now)) / 1000));
  if (s < 60) return 'now';
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h`;
  return `${Math.floor(s / 86400)}d`;
}

// The workspace's name, then the folder below it with "/" between the parts.
export function placeText(cwd, root) {
  const name = shortName(root);
  if (!root || pathKey(root) === pathKey(cwd) || !isAtOrInside(cwd, root)) return name;
  const rest = String(cwd).slice(String(root).replace(/[\\/]+$/, '').length).replace(/\\/g, '/');
  return `${name}${rest.startsWith('/') ? '' : '/'}${rest}`;
}

function subLine(record, place) {
  const warning = record.runaway ? `runaway? ${record.runaway}` : record.collide ? `same file as ${record.collide.split(':')[0]}` : '';
  const tries = record.group ? `try ${record.tryNo ?? '?'} of ${record.tries ?? '?'}` : '';
  const parts =
    record.status === 'needs' && record.ask
      ? [warning, record.ask, tries, place]
      : [warning, record.external ? 'terminal' : '', statusLabel(record.status), tries, place, record.lastMsg];
  return parts.filter(Boolean).join(' · ');
}

function rowHtml(page, record, now) {
  const name = page.sessionName(record);
  const place = placeText(record.cwd, page.rootOf(record.cwd));
  const mode = record.permMode === 'auto' ? null : permModeLabel(record.permMode);
  const classes = ['row', `st-${record.status}`];
  if (record.id === page.sessions.activeId) classes.push('sel');
  if (record.unread > 0) classes.push('unread');
  if (record.pinned) classes.push('pinned');
  if (record.runaway || record.collide) classes.push('warned');
  const right = record.unread > 0 ? `<span class="count">${record.unread}</span>` : `<span class="age">${shortAge(record.lastEvent, now)}</span>`;
  const status = statusLabel(record.status);
  return `<div class="${classes.join(' ')}" data-id="${escapeHtml(record.id)}" role="button" tabindex="0"
    title="${escapeHtml(`${status} - ${record.cwd}`)}" aria-label="${escapeHtml(`${name}, ${status}`)}">
    <span class="dot"></span>
    <span class="row-main">
      <span class="row-title">${record.pinned ? '<span class="pin" title="pinned">${PIN_ICON}</span>' : ''}<span class="row-name">${escapeHtml(name)}</span>${
        mode ? `<span class="tag${mode.danger ? ' danger' : ''}" title="${escapeHtml(mode.title)}">${escapeHtml(mode.text)}</span>` : ''
      }</span>
      <span class="row-sub">${escapeHtml(subLine(record, place))}</span>
    </span>
    <span class="row-right">${right}</span>
  </div>${page.providers.rowBelow(record)}`;
}

function emptyHtml(title, line) {
  return `<div class="list-empty"><div>${escapeHtml(title)}</div><div class="muted small">${escapeHtml(line)}</div></div>`;
}

export function renderActiveList(doc, page, now = Date.now()) {
  const pane = doc.getElementById('pane-active');
  const unreadOnly = Boolean(page.state.ui.unreadOnly);
  let records = page.sessions.activeListed();
  if (unreadOnly) records = records.filter((record) => record.status === 'needs' || record.unread > 0);
  let html;
  if (records.length === 0) {
    html = unreadOnly
      ? emptyHtml('Nothing unread.', 'Sessions that need you or have finished show up here.')
      : emptyHtml('Nothing running.', 'Start a session, or resume one from All Sessions.');
  } else {
    const needing = records.filter((record) => record.status === 'needs');
    const others = records.filter((record) => record.status !== 'needs');
    html = '';
    if (needing.length > 0) {
      html += `<div class="list-head needs">Needs you <span class="count">${needing.length}</span></div>`;
      html += needing.map((record) => rowHtml(page, record, now)).join('');
      if (others.length > 0) html += '<div class="list-head quiet">Everything else</div>';
    }
    html += others.map((record) => rowHtml(page, record, now)).join('');
  }
  pane.innerHTML = `<div id="activeList" class="list">${html}</div>`;
}

export function renderAllList(doc, page, now = Date.now()) {
  const pane = doc.getElementById('pane-all');
  let box = doc.getElementById('search');
  if (!box) {
    pane.innerHTML = '<input id="search" class="filter" type="search" placeholder="Filter sessions" autocomplete="off"><div id="groups" class="list"></div>';
    box = doc.getElementById('search');
    box.addEventListener('input', () => renderAllList(doc, page));
  }
  const filter = box.value.trim().toLowerCase();
  const records = page.sessions
    .sorted()
    .filter((record) => !filter || `${page.sessionName(record)} ${record.cwd} ${record.lastMsg}`.toLowerCase().includes(filter));
  const groups = doc.getElementById('groups');
  if (records.length === 0) {
    // Until the Settings dialog exists, the way in is New session, which adds its folder.
    groups.innerHTML = emptyHtml(filter ? 'No session matches.' : 'No sessions yet - start one with New session.', '');
    return;
  }
  groups.innerHTML = records.map((record) => rowHtml(page, record, now)).join('');
}

// Whether a click on the session's row starts it again: an ended session, or one that may have
// been open in a terminal once it is in view (the click after the one that showed its notice).
export function rowClickStarts(record, activeId) {
  if (!record || record.running) return false;
  if (record.external) return record.id === activeId;
  return record.status === 'exited';
}

// A click (or Enter) on a row puts that session in view.
export function wireSessionRows(doc, page) {
  const pick = (event) => {
    const row = event.target instanceof Element ? event.target.closest('.row[data-id]') : null;
    if (!row || !row.closest('#pane-active, #pane-all')) return;
    const record = page.sessions.get(row.dataset.id);
    const starts = rowClickStarts(record, page.sessions.activeId);
    page.selectSession(row.dataset.id);
    // Selecting may have woken it already.
    if (starts && record.status !== 'starting') page.providers.resumeSession(record);
  };
  doc.getElementById('panel').addEventListener('click', pick);
  doc.getElementById('panel').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') pick(event);
  });
}
