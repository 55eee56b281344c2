// The Active and All Sessions panes: the session rows of the side panel, the groups of All
// Sessions with their past sessions, and the Active pane's "Unread" toggle.
import { html, render } from '../../shared/html.js';
import { trashName } from '../../shared/model.js';
import { lineIcon } from '../core/layout.js';
import { rowBackgroundSummary, backgroundDetail } from '../core/background.js';
import { contextMeter } from '../core/formats.js';
import { permModeLabel, statusLabel } from '../core/status.js';
import { belowRoot, placeText, shortAge } from '../core/places.js';
import { activeEmptyText, activeSections, allEmptyText, allSessionGroups, pastRowTexts, subLine, taskProgress, withWorktree } from './session_rows.js';

const PIN_ICON = lineIcon('<path d="M9 4h6l-1 6 3 3H7l3-3zM12 13v7"/>', 12);
const PLUS_ICON = lineIcon('<path d="M12 5v14M5 12h14"/>', 14);
const REMOTE_TIP = "Remote Control is on: this session can be continued from Claude's web site or your phone";

// What All Sessions keeps only while the page lives: folded workspaces and opened buckets.
const folds = new WeakMap();
function foldsOf(page) {
  if (!folds.has(page)) folds.set(page, { collapsed: new Set(), expanded: new Set() });
  return folds.get(page);
}

function deleteButton() {
  return html`<button type="button" class="row-del" title="${`Delete this session: its conversation goes to the ${trashName()}`}" aria-label="Delete this session">✕</button>`;
}

// The sub line's lead while work the turn left behind still runs.
function backgroundLead(page, record) {
  if (['working', 'starting'].includes(record.status) || !(record.running || record.external)) return null;
  const items = page.sessions.memo(record.id).background;
  if (!Array.isArray(items) || items.length === 0) return null;
  return { text: rowBackgroundSummary(items), title: backgroundDetail(items) };
}

function rightSide(page, record, now) {
  const memo = page.sessions.memo(record.id);
  const parts = [record.unread > 0 ? html`<span class="count">${record.unread}</span>` : html`<span class="age">${shortAge(record.lastEvent, now)}</span>`];
  const progress = taskProgress(memo.digest?.tasks);
  if (progress) parts.push(html`<span class="tasks" title="Tasks done so far">${progress}</span>`);
  const usage = page.ask('usageRow', record.id);
  if (Number(usage?.ctx_tokens) > 0) {
    const meter = contextMeter(usage);
    parts.push(html`<span class="ctx-meter ${meter.level}" title="${meter.title}"><span data-vars="--fill:${meter.width}%"></span></span>`);
  }
  return parts;
}

function sessionRowHtml(page, record, { place, deletable, now }) {
  const name = page.sessionName(record);
  const mode = record.permMode === 'auto' ? null : permModeLabel(record.permMode);
  const classes = ['row', `st-${record.status}`];
  if (record.id === page.sessions.activeId) classes.push('sel');
  if (record.unread > 0) classes.push('unread');
  if (record.pinned) classes.push('pinned');
  if (record.runaway || record.collide) classes.push('warned');
  const status = statusLabel(record.status);
  const lead = backgroundLead(page, record);
  const sub = subLine(record, withWorktree(place, record));
  const subHtml = html`${lead ? html`<span class="row-bg" title="${lead.title}">${lead.text}</span> · ` : ''}${sub}`;
  const compact = page.state.settings.density === 'compact';
  const subText = lead ? `${lead.text} · ${sub}` : sub;
  const remote = page.sessions.memo(record.id).remote?.on ? html`<span class="tag remote" title="${REMOTE_TIP}">remote</span>` : '';
  return html`<div class="${classes.join(' ')}" data-id="${record.id}" role="button" tabindex="0"
    title="${`${status} - ${record.cwd}`}" aria-label="${`${name}, ${status}`}">
    <span class="dot"></span>
    <span class="row-main">
      <span class="row-title"${compact ? html` data-sub="${subText}"` : ''}>${record.pinned ? html`<span class="pin" title="pinned">${PIN_ICON}</span>` : ''}<span class="row-name">${name}</span>${
        mode ? html`<span class="tag${mode.danger ? ' danger' : ''}" title="${mode.title}">${mode.text}</span>` : ''
      }${remote}</span>
      <span class="row-sub">${subHtml}</span>
    </span>
    <span class="row-right">${rightSide(page, record, now)}</span>${deletable ? deleteButton() : ''}
  </div>${page.ask('rowBelow', record) ?? ''}`;
}

function pastRowHtml(past, root, now) {
  const texts = pastRowTexts(past, root, now);
  return html`<div class="row past${texts.recent ? ' recent' : ''}" data-past="${past.id}" role="button" tabindex="0" title="${texts.tooltip}">
    <span class="dot"></span>
    <span class="row-main"><span class="row-title"><span class="row-name">${texts.text}</span></span>${
      texts.sub ? html`<span class="row-sub">${texts.sub}</span>` : ''
    }</span>
    <span class="row-right"><span class="age">${texts.right}</span></span>${deleteButton()}
  </div>`;
}

function emptyHtml(title, line) {
  return html`<div class="list-empty"><div>${title}</div>${line ? html`<div class="muted small">${line}</div>` : ''}</div>`;
}

export function renderActiveList(doc, page, now = Date.now()) {
  const pane = doc.getElementById('pane-active');
  const unreadOnly = Boolean(page.state.ui.unreadOnly);
  const { needing, others, empty } = activeSections(page.sessions.activeListed(), unreadOnly);
  const row = (record) => sessionRowHtml(page, record, { place: placeText(record.cwd, page.rootOf(record.cwd)), deletable: false, now });
  const parts = [];
  if (empty) {
    parts.push(emptyHtml(...activeEmptyText(unreadOnly)));
  } else {
    if (needing.length > 0) {
      parts.push(html`<div class="list-head needs">Needs you <span class="count">${needing.length}</span></div>`);
      parts.push(needing.map(row));
      if (others.length > 0) parts.push(html`<div class="list-head quiet">Everything else</div>`);
    }
    parts.push(others.map(row));
  }
  render(pane, html`<div id="activeList" class="list">${parts}</div>`);
}

function bucketHtml(page, group, bucket, now) {
  const parts = [];
  if (group.subheadings) {
    parts.push(html`<div class="bucket-head" title="${bucket.folder}"><span>${bucket.label}</span><button type="button" class="grp-new" data-folder="${bucket.folder}" title="New session here" aria-label="New session here">${PLUS_ICON}</button></div>`);
  }
  parts.push(bucket.sessions.map((record) => sessionRowHtml(page, record, { place: belowRoot(record.cwd, group.root), deletable: true, now })));
  if (bucket.past.length > 0) {
    if (!group.subheadings) parts.push(html`<div class="list-head quiet earlier">Earlier sessions · click to resume</div>`);
    parts.push(bucket.pastShown.map((past) => pastRowHtml(past, group.root, now)));
    if (bucket.more) parts.push(html`<button type="button" class="more" data-expand="${bucket.expandKey}">${bucket.more}</button>`);
  }
  return parts;
}

function groupHtml(page, group, now) {
  const head = html`<div class="grp-head" role="button" tabindex="0" data-root="${group.key}" title="${group.root}">
    <span class="caret">${group.closed ? '▸' : '▾'}</span><span class="grp-name">${group.name}</span>${
      group.needs > 0 ? html`<span class="count needs">${group.needs}</span>` : ''
    }${group.unread > 0 ? html`<span class="count">${group.unread}</span>` : ''}<button type="button" class="grp-new" data-folder="${group.root}" title="${`New session in ${group.name}`}" aria-label="${`New session in ${group.name}`}">${PLUS_ICON}</button></div>`;
  if (group.closed) return html`<div class="grp closed">${head}</div>`;
  const body = group.buckets.length === 0 ? html`<div class="list-empty muted small">No sessions yet</div>` : group.buckets.map((bucket) => bucketHtml(page, group, bucket, now));
  return html`<div class="grp">${head}${body}</div>`;
}

export function renderAllList(doc, page, now = Date.now()) {
  const pane = doc.getElementById('pane-all');
  let box = doc.getElementById('search');
  if (!box) {
    render(pane, html`<input id="search" class="filter" type="search" placeholder="Filter sessions" autocomplete="off"><div id="groups" class="list"></div>`);
    box = doc.getElementById('search');
    box.addEventListener('input', () => renderAllList(doc, page));
  }
  const { collapsed, expanded } = foldsOf(page);
  const groups = allSessionGroups({
    records: page.sessions.sorted(),
    past: page.past,
    roots: page.state.roots,
    filter: box.value,
    nameOf: (record) => page.sessionName(record),
    collapsed,
    expanded,
  });
  const list = doc.getElementById('groups');
  if (groups.length === 0) {
    const settingsShown = doc.getElementById('btnSettings')?.hidden === false;
    render(list, emptyHtml(allEmptyText(box.value, settingsShown), ''));
    return;
  }
  render(list, groups.map((group) => groupHtml(page, group, now)));
}

// Whether a click on the session's row starts it again: an ended session, or one that may have
// been open in a terminal once it is in view (the click after the one that showed its notice).
export function rowClickStarts(record, activeId) {
  if (!record || record.running) return false;
  if (record.external) return record.id === activeId;
  return record.status === 'exited';
}

function flip(set, key) {
  if (set.has(key)) set.delete(key);
  else set.add(key);
}

// Clicks (and Enter) in both panes: rows, past rows, delete buttons, group heads, "＋" buttons;
// `actions`: what opening and deleting a session do, {openPastSession(id), deleteSession(id)}.
export function wireSessionRows(doc, page, actions) {
  const { collapsed, expanded } = foldsOf(page);
  const pick = (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.closest('#pane-active, #pane-all')) return;
    const add = target.closest('.grp-new');
    if (add) {
      page.newSession(add.dataset.folder);
      return;
    }
    const more = target.closest('[data-expand]');
    if (more) {
      flip(expanded, more.dataset.expand);
      renderAllList(doc, page);
      return;
    }
    const head = target.closest('.grp-head');
    if (head) {
      flip(collapsed, head.dataset.root);
      renderAllList(doc, page);
      return;
    }
    const past = target.closest('.row[data-past]');
    if (past) {
      if (target.closest('.row-del')) actions.deleteSession(past.dataset.past);
      else actions.openPastSession(past.dataset.past);
      return;
    }
    const row = target.closest('.row[data-id]');
    if (!row) return;
    if (target.closest('.row-del')) {
      actions.deleteSession(row.dataset.id);
      return;
    }
    const record = page.sessions.get(row.dataset.id);
    const starts = rowClickStarts(record, page.sessions.activeId);
    page.selectSession(row.dataset.id);
    // Selecting may have woken it already.
    if (starts && record.status !== 'starting') page.resumeSession(record);
  };
  doc.getElementById('panel').addEventListener('click', pick);
  doc.getElementById('panel').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') pick(event);
  });

  page.titleLine.register('active', {
    actions: () => {
      const on = Boolean(page.state.ui.unreadOnly);
      return html`<button type="button" class="small toggle${on ? ' on' : ''}" data-pa="unread" aria-pressed="${String(on)}" title="Show only sessions that need you or are unread">Unread</button>`;
    },
    onAction(key) {
      if (key !== 'unread') return false;
      page.state.ui.unreadOnly = !page.state.ui.unreadOnly;
      renderActiveList(doc, page);
      return true;
    },
  });
}
