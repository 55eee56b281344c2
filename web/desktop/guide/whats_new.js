// The release notes dialog (`dlgWhatsNew`): shown once after an update, and on demand.
import { html, render } from '../../shared/html.js';
import { whatsNewTitle } from './release_notes.js';

// openGuide(): the settings dialog on its Guide pane.
export function createWhatsNew(page, { openGuide }) {
  const dialog = page.doc.getElementById('dlgWhatsNew');
  dialog.classList.add('whats-new');
  render(
    dialog,
    html`<h2 class="dlg-title" id="wnTitle"></h2><div id="wnList" class="wn-list"></div>
    <div class="dlg-buttons"><button type="button" id="wnGuide">Open the feature guide</button><button type="button" class="primary" data-close>Got it</button></div>`,
  );
  const list = page.doc.getElementById('wnList');
  page.doc.getElementById('wnGuide').addEventListener('click', () => {
    dialog.close();
    openGuide();
  });

  function entryHtml(entry, headed) {
    const items = entry.items.map((item) => html`<li><b>${item.title}</b> ${item.text}</li>`);
    return html`${headed ? html`<h3 class="wn-version">Version ${entry.version}</h3>` : ''}<ul class="wn-items">${items}</ul>`;
  }

  return {
    // Opens only with at least one entry.
    show(entries) {
      if (!entries.length) return false;
      page.doc.getElementById('wnTitle').textContent = whatsNewTitle(entries);
      render(list, entries.map((entry) => entryHtml(entry, entries.length > 1)));
      if (!dialog.open) dialog.showModal();
      return true;
    },
  };
}
