// "What Claude loads here" (`dlgRules`): the rules and memory files, the skills, commands and agents,
// and the MCP servers of a session's folder, each file with a button that opens it in the editor.
// Texts from files and plugins reach the DOM only as text.
import { dialog, el } from '../core/dom.js';
import { errorText } from '../core/errors.js';
import { RULES_TABS, groupedRows, infoText, rulesTab } from './rules_model.js';

function build() {
  return [
    el('h3', { text: 'What Claude loads here' }),
    el(
      'div',
      { id: 'rulesTabs', class: 'rules-tabs', role: 'tablist' },
      ...RULES_TABS.map((tab) =>
        el('button', { type: 'button', role: 'tab', class: 'rules-tab', dataset: { tab: tab.key }, text: tab.label }),
      ),
    ),
    el('p', { id: 'rulesInfo', class: 'rules-info' }),
    el('div', { id: 'rulesList', class: 'rules-list' }),
    el('div', { class: 'tb-buttons' }, el('button', { type: 'button', 'data-close': true, text: 'Close' })),
  ];
}

function rowElement(row, openFile) {
  return el(
    'div',
    { class: 'rules-row', title: row.path },
    el(
      'div',
      { class: 'rules-line' },
      el('span', { class: 'rules-name', text: row.title }),
      ...row.meta.map((text) => el('span', { class: 'rules-meta', text })),
      el('span', { class: 'rules-fill' }),
      el('button', { type: 'button', class: 'rules-open', text: 'Open', onclick: () => openFile(row.path) }),
    ),
    row.detail ? el('div', { class: 'rules-detail', text: row.detail }) : null,
  );
}

// ctx: invoke(name, args), openFile(path), log(level, text), onClose()
export function createRulesDialog(ctx) {
  const node = dialog('dlgRules', build);
  const info = node.querySelector('#rulesInfo');
  const list = node.querySelector('#rulesList');
  let folder = '';
  let request = 0;

  node.addEventListener('close', () => ctx.onClose());
  for (const button of node.querySelectorAll('.rules-tab')) {
    button.addEventListener('click', () => choose(button.dataset.tab));
  }

  async function load(tab) {
    const mine = ++request;
    info.textContent = '';
    list.replaceChildren(el('div', { class: 'rules-loading', text: 'Loading...' }));
    try {
      const rows = await ctx.invoke(tab.command, { cwd: folder });
      if (mine !== request) return;
      const groups = groupedRows(tab, rows);
      info.textContent = infoText(tab, folder, groups);
      list.replaceChildren(
        ...groups.flatMap((group) => [
          el('div', { class: 'rules-group', text: group.heading }),
          ...group.rows.map((row) => rowElement(row, ctx.openFile)),
        ]),
      );
    } catch (error) {
      if (mine !== request) return;
      list.replaceChildren(el('div', { class: 'tb-err', text: errorText(error) }));
      ctx.log('warn', `rules ${tab.key}: ${errorText(error)}`);
    }
  }

  function choose(key) {
    const tab = rulesTab(key);
    for (const button of node.querySelectorAll('.rules-tab')) {
      const selected = button.dataset.tab === tab.key;
      button.setAttribute('aria-selected', String(selected));
      button.classList.toggle('sel', selected);
      if (selected) button.focus();
    }
    load(tab);
  }

  function open(cwd) {
    folder = cwd;
    if (!node.open) node.showModal();
    choose('rules');
  }

  return { open, choose, isOpen: () => node.open };
}
