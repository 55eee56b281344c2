// The tries view: the parallel tries of one group side by side. What each changed since the tries
// started, the diff of any file, taking one try into the main folder, removing a try's worktree,
// and asking Claude to judge them.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { createDiffBrowser, fileRowHtml, noteHtml } from './diff_browser.js';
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

const HEAD = html`
  <span class="tv-title">Tries</span>
  <span class="tv-where muted"></span>
  <span class="tr-busy muted"></span>
  <span class="tv-tools">
    <button type="button" data-tr="judge" title="${JUDGE_TITLE}">Ask Claude to judge</button>
    <button type="button" data-tr="refresh">Refresh</button>
    <button type="button" data-tr="close">Close</button>
  </span>`;
const PICK_FILE = html`<div class="tv-empty muted">Pick a file to see what a try changed.</div>`;
const NO_TRIES = html`<div class="tv-empty muted">These tries are no longer open.</div>`;

// One try: its state, the files it changed and its buttons; `number`: which try it is.
function memberHtml(view, member, number) {
  const summary = view.summaries.get(member.id) ?? null;
  const usable = summaryUsable(summary);
  const text = summary ? trySummaryText(summary) : isTryFolder(member.cwd) ? '' : NO_WORKTREE_TEXT;
  const dot = member.status === 'working' ? ' working' : member.status === 'done' ? ' done' : '';
  const row = (file) => {
    const selected = view.selected?.session === member.id && view.selected.file === file.path;
    return fileRowHtml({ cls: 'tv-file', file, selected, title: file.path, attrs: html` data-session="${member.id}"` });
  };
  const files = usable ? (summary.files ?? []).map(row) : '';
  const canTake = usable && (summary.files ?? []).length > 0;
  const canRemove = Boolean(summary) && !member.running;
  return html`<div class="tr-try" data-session="${member.id}">
      <div class="tr-try-head" data-tr="select" title="Open this try's console">
        <span class="tv-dot${dot}"></span><span class="tr-name">Try ${String(number)}</span>
        <span class="tr-sum${summary && !usable ? ' err' : ''} muted">${text}</span>
      </div>
      ${files}
      <div class="tr-tools">
        <button type="button" data-tr="take" title="${TAKE_TITLE}"${canTake ? '' : html` disabled`}>Take this try</button>
        <button type="button" data-tr="remove" title="${member.running ? REMOVE_RUNNING : REMOVE_TITLE}"${canRemove ? '' : html` disabled`}>Remove worktree</button>
      </div>
    </div>`;
}

// The tries of the view's group: `members()`, the main folder and the number of each.
function groupOf(ctx, view) {
  const members = () => (view.group ? ctx.members(view.group) ?? [] : []);
  return {
    members,
    mainFolder: () => mainFolderOf(members()),
    tryNumber: (member) => member.tryNo ?? members().indexOf(member) + 1,
    memberOf: (session) => members().find((member) => member.id === session) ?? null,
    tries: () => tryMembers(members()).map((member) => ({ session: member.id, path: member.cwd })),
  };
}

// Judging, taking and removing a try; `draw()` and `refresh()` of the view.
function createTryActions(ctx, view, group, { draw, refresh }) {
  const { mainFolder, tryNumber } = group;
  const summaryOf = (member) => view.summaries.get(member.id) ?? null;

  async function judge() {
    const tries = group.tries();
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

  return { judge, take, remove };
}

// ctx: { doc, invoke, local, close(), confirmDialog(title, text), members(group), task(group),
//        selectSession(id), forgetSession(id), openJob(id), log(level, msg) }
export function createTryView(ctx) {
  const columns = [{ cls: 'tr-list', split: { cssVar: '--tr-list', min: 240, max: 800 } }, { cls: 'tv-diff' }];
  const browser = createDiffBrowser(ctx, { id: 'tryview', prefix: 'tv', bodyClass: 'tr-body', head: HEAD, columns });
  const { part } = browser;
  const view = { group: null, summaries: new Map(), selected: null, diff: null, note: null, busy: '' };
  const group = groupOf(ctx, view);

  function drawDiff() {
    const selected = view.selected;
    const member = selected ? group.memberOf(selected.session) : null;
    const labels = ['start', `try ${member ? group.tryNumber(member) : ''}`.trim()];
    browser.drawDiff({ shown: true, file: selected?.file ?? null, diff: view.diff, empty: PICK_FILE, labels });
  }

  // The head and the tries; the members' states (running, status) change while the view is open.
  function drawMembers() {
    if (!browser.isOpen()) return;
    const main = group.mainFolder();
    const task = firstLine(ctx.task(view.group));
    part('.tv-where').textContent = `${task}${main ? ` - ${main}` : ''}`;
    part('.tr-busy').textContent = view.busy ? `${view.busy}...` : '';
    part('[data-tr="judge"]').disabled = Boolean(view.busy) || !canJudge([...view.summaries.values()]);
    const list = group.members();
    const tries = list.length ? list.map((member) => memberHtml(view, member, group.tryNumber(member))) : NO_TRIES;
    render(part('.tr-list'), html`${noteHtml(view.note)}${tries}`);
  }

  function draw() {
    if (!browser.isOpen()) return;
    drawMembers();
    drawDiff();
  }

  // ---- reading

  async function loadDiff() {
    const selected = view.selected;
    const summary = selected ? view.summaries.get(selected.session) : null;
    if (!selected || !summary) return;
    const diff = await browser.loadDiff(
      () => ctx.invoke('try_diff', { path: summary.path, base: summary.base, tree: summary.tree, file: selected.file, ignoreWs: false }),
      { file: selected.file, base: 'start' },
      () => view.selected === selected,
    );
    if (!diff) return;
    view.diff = diff;
    drawDiff();
  }

  function select(session, file) {
    if (view.selected?.session === session && view.selected.file === file) return;
    Object.assign(view, { selected: { session, file }, diff: null });
    draw();
    loadDiff();
  }

  async function refresh() {
    const { group: compared } = view;
    const tries = group.tries();
    view.busy = 'Comparing';
    draw();
    const fetch = () => (tries.length ? ctx.invoke('tries_compare', { main: group.mainFolder(), tries }) : []);
    const summaries = await browser.loadList(fetch, { what: 'tries', wanted: () => compared === view.group });
    if (!summaries) return;
    Object.assign(view, { summaries: new Map(summaries.map((summary) => [summary.session, summary])), busy: '' });
    draw();
    if (view.selected) return;
    const first = summaries.find((summary) => summaryUsable(summary) && summary.files?.length);
    if (first) select(first.session, first.files[0].path);
  }

  const actions = createTryActions(ctx, view, group, { draw, refresh });

  // ---- events

  const withMember = (act) => (target) => {
    const member = group.memberOf(target.closest('.tr-try[data-session]')?.dataset.session);
    if (member) act(member);
  };
  browser.onClick(
    'tr',
    {
      close: () => ctx.close(),
      refresh,
      judge: actions.judge,
      select: withMember((member) => ctx.selectSession(member.id)),
      take: withMember(actions.take),
      remove: withMember(actions.remove),
    },
    (target) => {
      const file = target.closest('.tv-file[data-file]');
      if (file) select(file.dataset.session, file.dataset.file);
    },
  );

  return {
    open(id) {
      Object.assign(view, { group: id, summaries: new Map(), selected: null, diff: null, note: null, busy: '' });
      browser.show();
      draw();
      return refresh();
    },
    hide: browser.hide,
    refresh,
    renderMembers: drawMembers,
    isOpen: browser.isOpen,
    get currentGroup() {
      return view.group;
    },
  };
}
