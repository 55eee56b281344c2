// The commit view's merge tool: one conflicted file as blocks, each conflict decided by a side, both
// sides or typed lines, then written and marked resolved; or one side kept whole.
import { html, render } from '../../shared/html.js';
import { countText } from '../core/formats.js';
import {
  blockResult,
  editChoice,
  conflictIndexes,
  foldText,
  keptChoices,
  openCount,
  resolvedLines,
  restChoices,
  resultRows,
  settleSimple,
  wholeFileConflict,
} from './merge_model.js';

const linesHtml = (lines) =>
  lines.length
    ? lines.map((line) => html`<div class="mt-line">${line === '' ? ' ' : line}</div>`)
    : html`<div class="mt-line muted">(nothing here)</div>`;

// ctx: { element (the right column), run(busy, work), setNote(note), render() }
export function createMergeTool(ctx) {
  let shown = null; // { repo, path, view, choices }

  function textBlockHtml(block) {
    const { head, hidden, tail } = foldText(block.lines);
    const fold = hidden ? html`<div class="mt-fold muted">${hidden} more lines both sides agree on</div>` : '';
    return html`<div class="mt-text">${linesHtml(head)}${fold}${hidden ? linesHtml(tail) : ''}</div>`;
  }

  function conflictBlockHtml(block, i) {
    const result = blockResult(block, shown.choices.get(i));
    const decided = result !== null;
    const base = block.base.length
      ? html`<details class="mt-base"><summary>Before either change</summary>${linesHtml(block.base)}</details>`
      : '';
    return html`<div class="mt-conflict${decided ? ' decided' : ''}" data-block="${i}">
      <div class="mt-side"><div class="mt-side-head">Yours <button type="button" class="small" data-merge="ours" title="Use your lines">Use</button></div>${linesHtml(block.ours)}</div>
      <div class="mt-result">
        <div class="mt-side-head"><span class="mt-state">${decided ? 'Result' : 'Result - not decided yet'}</span> <button type="button" class="small" data-merge="both" title="Your lines, then theirs">Both</button></div>
        <textarea data-merge="edit" rows="${resultRows(result ?? [])}" spellcheck="false" placeholder="Pick a side, take both, or type the result here">${(result ?? []).join('\n')}</textarea>
        ${base}
      </div>
      <div class="mt-side"><div class="mt-side-head">Theirs <button type="button" class="small" data-merge="theirs" title="Use the incoming lines">Use</button></div>${linesHtml(block.theirs)}</div>
    </div>`;
  }

  function countLine() {
    const blocks = shown.view.blocks;
    return `${countText(conflictIndexes(blocks).length, 'conflict')}, ${openCount(blocks, shown.choices)} to decide`;
  }

  function saveButton() {
    const open = openCount(shown.view.blocks, shown.choices) > 0;
    return html`<button type="button" class="primary" data-merge="save"${open ? html` disabled` : ''} title="${open ? 'Decide every conflict first' : 'Write the file and mark it resolved'}">Save and mark resolved</button>`;
  }

  function toolsHtml() {
    if (!shown?.view || shown.view.kind !== 'text') return '';
    return html`<span class="mt-count muted">${countLine()}</span>
      <button type="button" data-merge="simple" title="Settle the conflicts that need no decision: both sides made the same change, or only one side changed">Resolve the simple ones</button>
      <button type="button" data-merge="rest-ours" title="Use your lines in every conflict that is still open">Rest: yours</button>
      <button type="button" data-merge="rest-theirs" title="Use the incoming lines in every conflict that is still open">Rest: theirs</button>
      <span class="mt-save">${saveButton()}</span>`;
  }

  function bodyHtml() {
    const view = shown?.view;
    if (!view) return html`<div class="muted">Loading...</div>`;
    if (view.kind !== 'text') {
      const whole = wholeFileConflict(view.kind);
      return html`<div class="mt-whole"><p>${whole.text}</p>
        <button type="button" data-merge="take-ours">${whole.ours}</button>
        <button type="button" data-merge="take-theirs">${whole.theirs}</button></div>`;
    }
    return view.blocks.map((block, i) => (block.type === 'conflict' ? conflictBlockHtml(block, i) : textBlockHtml(block)));
  }

  // Typing changes the count and the save button, not the rest of the view.
  function updateTools() {
    const count = ctx.element.querySelector('.mt-count');
    if (count) count.textContent = countLine();
    const save = ctx.element.querySelector('.mt-save');
    if (save) render(save, saveButton());
  }

  function take(side) {
    const { repo, path } = shown;
    ctx.run('Resolving', async () => {
      await ctx.invoke('conflict_take', { repo, file: path, side });
      return `${path}: kept ${side === 'ours' ? 'yours' : 'theirs'}.`;
    });
  }

  function save() {
    const { repo, path, view, choices } = shown;
    const lines = resolvedLines(view.blocks, choices);
    if (!lines) return;
    ctx.run('Saving', async () => {
      await ctx.invoke('conflict_resolve', { repo, file: path, lines });
      return `${path} is resolved and staged.`;
    });
  }

  function choose(i, choice) {
    shown.choices = new Map(shown.choices).set(i, choice);
    ctx.render();
  }

  ctx.element.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('button[data-merge]') : null;
    if (!target || !shown?.view) return;
    const act = target.dataset.merge;
    const block = Number(target.closest('[data-block]')?.dataset.block);
    if (act === 'ours' || act === 'theirs' || act === 'both') choose(block, { pick: act });
    else if (act === 'simple') {
      const settled = settleSimple(shown.view.blocks, shown.choices);
      shown.choices = settled.choices;
      ctx.setNote({ ok: true, text: settled.note });
    } else if (act === 'rest-ours' || act === 'rest-theirs') {
      shown.choices = restChoices(shown.view.blocks, shown.choices, act === 'rest-ours' ? 'ours' : 'theirs');
      ctx.render();
    } else if (act === 'save') save();
    else if (act === 'take-ours') take('ours');
    else if (act === 'take-theirs') take('theirs');
  });

  ctx.element.addEventListener('input', (event) => {
    const area = event.target instanceof Element ? event.target.closest('textarea[data-merge="edit"]') : null;
    if (!area || !shown?.view) return;
    const node = area.closest('[data-block]');
    shown.choices = new Map(shown.choices).set(Number(node.dataset.block), editChoice(area.value));
    node.classList.add('decided');
    node.querySelector('.mt-state').textContent = 'Result';
    updateTools();
  });

  return {
    // A fresh read of the file; choices survive a reload of the same file with as many blocks.
    show(repo, path, view) {
      const previous = shown && shown.repo === repo ? { path: shown.path, count: shown.view?.blocks?.length, choices: shown.choices } : null;
      shown = { repo, path, view, choices: keptChoices(previous, view) };
    },
    loading(repo, path) {
      if (shown?.repo !== repo || shown?.path !== path) shown = { repo, path, view: null, choices: new Map() };
    },
    forget() {
      shown = null;
    },
    toolsHtml,
    bodyHtml,
  };
}
