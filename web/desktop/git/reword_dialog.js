// The commit-message dialog: shows a commit's message, and rewrites it when the commit is not pushed.
import { primaryKey } from '../../shared/model.js';
import { el, dialog } from '../core/dom.js';
import { errorText } from '../core/errors.js';
import { rewordBusyText, rewordInfo } from './model.js';

const COUNT_FROM_S = 3;

function build() {
  return [
    el('h3', { text: 'Commit message' }),
    el('div', { id: 'rewordInfo', class: 'tb-muted' }),
    el('textarea', { id: 'rewordText', rows: 6, spellcheck: 'false' }),
    el('div', { id: 'rewordErr', class: 'tb-err' }),
    el('div', { id: 'rewordBusy', class: 'tb-muted', hidden: true }, el('span', { id: 'rewordBusyText' })),
    el(
      'div',
      { class: 'tb-buttons' },
      el('span', { style: 'flex:1' }),
      el('button', { type: 'button', id: 'rewordCancel', text: 'Cancel' }),
      el('button', { type: 'button', id: 'rewordGo', class: 'primary', text: 'Save message' }),
    ),
  ];
}

// ctx: { invoke, addActivity(kind, text, cwd), timers }
export function createRewordDialog(ctx) {
  const timers = ctx.timers ?? globalThis;
  const node = dialog('dlgReword', build);
  const part = (id) => node.querySelector(`#${id}`);
  const text = part('rewordText');
  let current = null;
  let busy = false;
  let ticker = null;

  function setBusy(line) {
    busy = line !== null;
    part('rewordBusy').hidden = !busy;
    part('rewordBusyText').textContent = line ?? '';
    part('rewordCancel').disabled = busy;
    part('rewordGo').disabled = busy;
    text.readOnly = busy || Boolean(current?.pushed);
    if (!busy && ticker !== null) {
      timers.clearInterval(ticker);
      ticker = null;
    }
  }

  // From the third second on the busy line counts the seconds.
  function startCounting(line) {
    const started = Date.now();
    ticker = timers.setInterval(() => {
      const seconds = Math.round((Date.now() - started) / 1000);
      if (seconds >= COUNT_FROM_S) part('rewordBusyText').textContent = `${line} (${seconds} s)`;
    }, 1000);
  }

  async function save() {
    if (!current || busy || current.pushed) return;
    const commit = current;
    const line = rewordBusyText(commit.later);
    setBusy(line);
    startCounting(line);
    try {
      const answer = await ctx.invoke('git_action', { path: commit.path, action: 'reword', hash: commit.hash, message: text.value });
      const short = String(answer ?? '').trim();
      ctx.addActivity('git', `reworded ${commit.name} ${commit.short} -> ${short}`, commit.path);
      if (ticker !== null) timers.clearInterval(ticker);
      ticker = null;
      part('rewordBusyText').textContent = 'Saved - reading the log again...';
      await commit.onSaved?.(short);
      setBusy(null);
      node.close('ok');
    } catch (error) {
      setBusy(null);
      part('rewordErr').textContent = errorText(error);
    }
  }

  node.addEventListener('cancel', (event) => {
    if (busy) event.preventDefault();
  });
  part('rewordCancel').addEventListener('click', () => {
    if (!busy) node.close('cancel');
  });
  part('rewordGo').addEventListener('click', save);
  text.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && primaryKey(event)) {
      event.preventDefault();
      save();
    }
  });

  // commit: { path, name, hash, short, pushed, message, later, onSaved(newShort) }
  return {
    open(commit) {
      current = commit;
      text.value = commit.message ?? '';
      part('rewordInfo').textContent = rewordInfo(commit);
      part('rewordErr').textContent = '';
      part('rewordGo').hidden = Boolean(commit.pushed);
      setBusy(null);
      node.showModal();
      if (!commit.pushed) text.focus();
    },
    isBusy: () => busy,
  };
}
