// The tries view: the parallel tries of one group side by side. What each changed since the tries
// started, the diff of any file, taking one try into the main folder, removing a try's worktree,
// and asking Claude to judge them.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { splitBar, wireSplitters } from '../core/splits.js';
import { renderDiff } from '../core/diff_view.js';
import { splitPath } from '../core/paths.js';
import { countText } from '../core/formats.js';
import {
  NO_WORKTREE_TEXT,
  canJudge,
  firstLine,
  isTryFolder,
  mainFolderOf,
  removalNeedsForce,
  summaryUsable,
  takeNote,
  tryMembers,
  trySummaryText,
} from './tries_texts.js';

const JUDGE_TITLE = 'Claude compares the tries (read-only) and recommends one. The verdict opens as a report.';
const TAKE_TITLE =
  "Copy this try's changes onto the main folder as uncommitted work. No merge, no commit; files you changed there are left alone.";
const REMOVE_RUNNING = 'End the session first: type /exit in its console (Close would take the try out of this list)';
const REMOVE_TITLE = "Delete this try's worktree folder. Its branch is kept.";

const MARKUP = html`
<div class="tv-head">
  <span class="tv-title">Tries</span>
  <span class="tv-where muted"></span>
  <span class="tr-busy muted"></span>
  <span class="tv-tools">
    <button type="button" data-tr="judge" title="${JUDGE_TITLE}">Ask Claude to judge</button>
    <button type="button" data-tr="refresh">Refresh</button>
    <button type="button" data-tr="close">Close</button>
  </span>
</div>
<div class="tv-body tr-body">
  <div class="tr-list"></div>
  ${splitBar({ cssVar: '--tr-list', min: 240, max: 800 })}
  <div class="tv-diff"></div>
</div>`;

// ctx: { doc, invoke, local, close(), confirmDialog(title, text), members(group), task(group),
//        selectSession(id), forgetSession(id), openJob(id), log(level, msg) }
export function createTryView(ctx) {
  const { doc } = ctx;
  const root = doc.getElementById('tryview');
  root.classList.add('tv-view');
  render(root, MARKUP);
  const part = (selector) => root.querySelector(selector);
  const listBox = part('.tr-list');
  const diffBox = part('.tv-diff');
  wireSplitters(part('.tr-body'), ctx.local, doc);

  const view = { open: false, group: null, summaries: new Map(), selected: null, diff: null, note: null, busy: '' };
  const asked = { list: 0, diff: 0 };

  const members = () => (view.group ? ctx.members(view.group) ?? [] : []);
  const mainFolder = () => mainFolderOf(members());
  const summaryOf = (member) => view.summaries.get(member.id) ?? null;
  const tryNumber = (member) => member.tryNo ?? members().indexOf(member) + 1;
  const memberOf = (session) => members().find((member) => member.id === session) ?? null;

  // ---- rendering

  function fileRowHtml(member, file) {
    const { folder, name } = splitPath(file.path);
    const sel = view.selected?.session === member.id && view.selected.file === file.path ? ' sel' : '';
    return html`<div class="tv-file l-${file.status}${sel}" data-session="${member.id}" data-file="${file.path}" title="${file.path}">
      <span class="cm-letter">${file.status}</span><span class="cm-fname">${name}</span><span class="cm-fdir">${folder}</span>
    </div>`;
  }

  function memberHtml(member) {
    const summary = summaryOf(member);
    const usable = summaryUsable(summary);
    const text = summary ? trySummaryText(summary) : isTryFolder(member.cwd) ? '' : NO_WORKTREE_TEXT;
    const dot = member.status === 'working' ? ' working' : member.status === 'done' ? ' done' : '';
    const files = usable ? (summary.files ?? []).map((file) => fileRowHtml(member, file)) : '';
    const canTake = usable && (summary.files ?? []).length > 0;
    const canRemove = Boolean(summary) && !member.running;
    return html`<div class="tr-try" data-session="${member.id}">
      <div class="tr-try-head" data-tr="select" title="Open this try's console">
        <span class="tv-dot${dot}"></span><span class="tr-name">Try ${String(tryNumber(member))}</span>
        <span class="tr-sum${summary && !usable ? ' err' : ''} muted">${text}</span>
      </div>
      ${files}
      <div class="tr-tools">
        <button type="button" data-tr="take" title="${TAKE_TITLE}"${canTake ? '' : ' disabled'}>Take this try</button>
        <button type="button" data-tr="remove" title="${member.running ? REMOVE_RUNNING : REMOVE_TITLE}"${canRemove ? '' : ' disabled'}>Remove worktree</button>
      </div>
    </div>`;
  }

  function listHtml() {
    const note = view.note ? html`<div class="cm-note ${view.note.ok ? 'ok' : 'err'}">${view.note.text}</div>` : '';
    const list = members();
    if (list.length === 0) return html`${note}<div class="tv-empty muted">These tries are no longer open.</div>`;
    return html`${note}${list.map(memberHtml)}`;
  }

  function renderDiffColumn() {
    const selected = view.selected;
    let body;
    let runs = 0;
    if (!selected) body = html`<div class="tv-empty muted">Pick a file to see what a try changed.</div>`;
    else if (!view.diff) body = html`<div class="muted">loading...</div>`;
    else {
      const member = memberOf(selected.session);
      ({ html: body, runs } = renderDiff(view.diff, 'start', `try ${member ? tryNumber(member) : ''}`.trim()));
    }
    const toolbar = selected
      ? html`<div class="cm-toolbar"><span class="cm-path">${selected.file}</span><span class="muted">${view.diff ? countText(runs, 'change') : ''}</span></div>`
      : '';
    render(diffBox, html`${toolbar}${body}`);
    const first = diffBox.querySelector('[data-run="1"]');
    if (first) diffBox.scrollTop = Math.max(0, first.offsetTop - diffBox.clientHeight / 2);
  }

  function renderHead() {
    const main = mainFolder();
    const task = firstLine(ctx.task(view.group));
    part('.tv-where').textContent = `${task}${main ? ` - ${main}` : ''}`;
    part('.tr-busy').textContent = view.busy ? `${view.busy}...` : '';
    const judge = part('[data-tr="judge"]');
    judge.disabled = Boolean(view.busy) || !canJudge([...view.summaries.values()]);
  }

  function draw() {
    if (!view.open) return;
    renderHead();
    render(listBox, listHtml());
    renderDiffColumn();
  }

  // The members' states (running, status) change while the view is open; the diff stays.
  function renderMembers() {
    if (!view.open) return;
    renderHead();
    render(listBox, listHtml());
  }

  // ---- reading

  async function loadDiff() {
    const selected = view.selected;
    const summary = selected ? view.summaries.get(selected.session) : null;
    if (!selected || !summary) return;
    const token = ++asked.diff;
    let diff;
    try {
      diff = await ctx.invoke('try_diff', { path: summary.path, base: summary.base, tree: summary.tree, file: selected.file, ignoreWs: false });
    } catch (error) {
      diff = { old_path: selected.file, new_path: selected.file, base: 'start', binary: false, rows: [], note: errorText(error) };
    }
    if (token !== asked.diff || !view.open || view.selected !== selected) return;
    view.diff = diff;
    renderDiffColumn();
  }

  function select(session, file) {
    if (view.selected?.session === session && view.selected.file === file) return;
    view.selected = { session, file };
    view.diff = null;
    draw();
    loadDiff();
  }

  async function refresh() {
    const group = view.group;
    const tries = tryMembers(members()).map((member) => ({ session: member.id, path: member.cwd }));
    const token = ++asked.list;
    view.busy = 'Comparing';
    draw();
    let summaries = [];
    if (tries.length) {
      try {
        const answer = await ctx.invoke('tries_compare', { main: mainFolder(), tries });
        summaries = Array.isArray(answer) ? answer : [];
      } catch (error) {
        ctx.log('warn', `tries: ${errorText(error)}`);
      }
    }
    if (token !== asked.list || !view.open || group !== view.group) return;
    view.summaries = new Map(summaries.map((summary) => [summary.session, summary]));
    view.busy = '';
    draw();
    if (view.selected) return;
    const first = summaries.find((summary) => summaryUsable(summary) && summary.files?.length);
    if (first) select(first.session, first.files[0].path);
  }

  // ---- actions

  async function judge() {
    const tries = tryMembers(members()).map((member) => ({ session: member.id, path: member.cwd }));
    view.busy = 'Starting the judge';
    draw();
    try {
      const id = await ctx.invoke('tries_judge', { main: mainFolder(), task: ctx.task(view.group) ?? '', tries });
      view.busy = '';
      await ctx.openJob(id);
    } catch (error) {
      view.busy = '';
      view.note = { ok: false, text: `Could not start the judge: ${errorText(error)}` };
      draw();
    }
  }

  async function take(member) {
    const summary = summaryOf(member);
    const n = tryNumber(member);
    const main = mainFolder();
    const text = `Its changes are copied onto ${main} as uncommitted work - nothing is merged or committed, and files you changed there since are left alone. It can be undone from that try's Changes view.`;
    if (!summary || !(await ctx.confirmDialog(`Take try ${n}?`, text))) return;
    try {
      const result = await ctx.invoke('try_apply', { session: member.id, main, base: summary.base, tree: summary.tree, label: `Took try ${n} into the main folder` });
      view.note = { ok: true, text: takeNote(result) };
    } catch (error) {
      view.note = { ok: false, text: `Could not take the try: ${errorText(error)}` };
    }
    draw();
  }

  async function remove(member) {
    if (member.running) return;
    const n = tryNumber(member);
    const main = mainFolder();
    const folder = member.cwd;
    const question = `The folder ${folder} is deleted and the try leaves the list. Its branch is kept, so commits made there are not lost.`;
    if (!(await ctx.confirmDialog(`Remove try ${n}'s worktree?`, question))) return;
    try {
      await ctx.invoke('try_remove', { main, path: folder, force: false });
    } catch (error) {
      const reason = errorText(error);
      if (!removalNeedsForce(reason)) {
        view.note = { ok: false, text: `Could not remove the worktree: ${reason}` };
        return draw();
      }
      const text = `Try ${n} has changes that were never committed (${reason}). Removing the worktree deletes them for good.`;
      if (!(await ctx.confirmDialog('Delete uncommitted work too?', text))) return;
      try {
        await ctx.invoke('try_remove', { main, path: folder, force: true });
      } catch (again) {
        view.note = { ok: false, text: `Could not remove the worktree: ${errorText(again)}` };
        return draw();
      }
    }
    await ctx.forgetSession(member.id);
    if (view.selected?.session === member.id) {
      view.selected = null;
      view.diff = null;
    }
    view.summaries.delete(member.id);
    view.note = { ok: true, text: `Removed try ${n}'s worktree.` };
    await refresh();
  }

  // ---- events

  root.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const what = target.closest('[data-tr]')?.dataset.tr;
    if (what === 'close') return ctx.close();
    if (what === 'refresh') return refresh();
    if (what === 'judge') return judge();
    const member = memberOf(target.closest('.tr-try[data-session]')?.dataset.session);
    if (what === 'select' && member) return ctx.selectSession(member.id);
    if (what === 'take' && member) return take(member);
    if (what === 'remove' && member) return remove(member);
    const file = target.closest('.tv-file[data-file]');
    if (file) select(file.dataset.session, file.dataset.file);
  });

  return {
    open(group) {
      view.group = group;
      view.summaries = new Map();
      view.selected = null;
      view.diff = null;
      view.note = null;
      view.busy = '';
      view.open = true;
      root.hidden = false;
      draw();
      return refresh();
    },
    hide() {
      view.open = false;
      root.hidden = true;
    },
    refresh,
    renderMembers,
    isOpen: () => view.open,
    get currentGroup() {
      return view.group;
    },
  };
}
