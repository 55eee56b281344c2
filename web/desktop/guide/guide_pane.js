// The settings pane Guide: the feature guide under its area headings, or the entries a filter finds.
import { html, render } from '../../shared/html.js';
import { effectiveKeys } from '../core/action_list.js';
import { fillPlaceholders, guideEntries, guideView } from './model.js';

const MARKUP = html`
  <h3>Feature guide</h3>
  <input id="guideFilter" class="filter" type="search" placeholder="What do you want to do? Try revert, shelve or budget" autocomplete="off" spellcheck="false">
  <div id="guideList" class="guide-list"></div>`;

function entryHtml(entry, withArea) {
  const name = withArea ? `${entry.name} - ${entry.area}` : entry.name;
  return html`<div class="guide-entry"><div class="guide-name">${name}</div><div>${entry.what}</div><div class="muted">${entry.how}</div></div>`;
}

export function createGuidePane(page, section) {
  const { doc } = page;
  render(section, MARKUP);
  const filter = doc.getElementById('guideFilter');
  const list = doc.getElementById('guideList');

  const fill = (text) =>
    fillPlaceholders(text, {
      keysOf: (id) => effectiveKeys(id, page.state.settings.keymap),
      railPosition: (pane) => (page.rail ? page.rail.order().indexOf(pane) + 1 : 0),
    });

  function draw() {
    const view = guideView(guideEntries(fill), filter.value);
    if (view.none) render(list, html`<div class="muted">${view.none}</div>`);
    else if (view.found) render(list, view.found.map((entry) => entryHtml(entry, true)));
    else {
      render(
        list,
        view.areas.map((area) => html`<h4 class="guide-area">${area.area}</h4>${area.entries.map((entry) => entryHtml(entry, false))}`),
      );
    }
  }

  filter.addEventListener('input', draw);
  const focus = () => {
    filter.focus();
    return doc.activeElement === filter;
  };
  return { opened: draw, shown: focus, focus };
}
