// The fixed regions of the main window. Every panel and view finds its elements by these
// ids, so they are made once, before anything else runs.
import { html, raw, render } from '../../shared/html.js';
import { VIEW_IDS } from './views.js';

const DIALOG_IDS = [
  'dlgNew',
  'dlgHistory',
  'dlgSettings',
  'dlgJob',
  'dlgReword',
  'dlgRules',
  'dlgImage',
  'dlgPalette',
  'dlgUpdate',
  'dlgWhatsNew',
  'dlgRename',
];

// The small line drawings of the page's buttons, in the text colour like the rail's icons.
// `body`: the drawing's own SVG markup, a constant of the page.
export function lineIcon(body, size = 16) {
  return html`<svg class="line-icon" viewBox="0 0 24 24" width="${size}" height="${size}" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${raw(body)}</svg>`;
}

const PANES = ['active', 'all', 'git', 'roadmaps', 'activity', 'jobs', 'search', 'usage', 'docs', 'phone'];

const MARKUP = html`
<div id="app" class="app">
  <nav id="rail" class="rail" aria-label="Panels"></nav>
  <aside id="panel" class="panel">
    <div class="brand">
      <span class="brand-name">Tallowbrook</span>
      <span class="brand-tools">
        <button id="btnUpdate" class="update-btn" type="button" hidden title="A new version of Tallowbrook is ready to install">Update</button>
        <button id="btnHistory" class="icon-btn" type="button" title="History: resume an earlier session">${lineIcon(html`<circle cx="12" cy="12" r="8"/><path d="M12 8v4l3 2M4 4v4h4"/>`)}</button>
      </span>
    </div>
    <div id="summary" class="summary"></div>
    <div class="panel-title-row">
      <span id="panelTitle" class="panel-title"></span>
      <span id="panelActions" class="panel-actions"></span>
    </div>
    <div class="panes">
      ${PANES.map((key, i) => html`${i ? '\n      ' : ''}<section id="pane-${key}" class="pane" hidden></section>`)}
    </div>
    <div class="new-row">
      <button id="btnNew" class="primary" type="button">New session <span id="newKeys" class="keys">Ctrl+Shift+N</span></button>
      <button id="btnRun" class="icon-btn" type="button" title="Run a template" aria-haspopup="menu">▾</button>
      <div id="runMenu" class="menu" role="menu" hidden></div>
    </div>
  </aside>
  <div id="splitter" class="splitter" title="Drag to resize; double-click for the usual width"></div>
  <main id="main" class="main">
    <div class="main-head">
      <header id="bar" class="bar" hidden></header>
      <div id="banner" class="banner" hidden></div>
    </div>
    ${VIEW_IDS.map((id, i) => html`${i ? '\n    ' : ''}<section id="${id}" class="full-view" hidden></section>`)}
    <div id="work" class="work">
      <div class="console-column">
        <div id="terms" class="terms">
          <div id="empty" class="empty">
            <h1>One window for every Claude console</h1>
            <p>Start a session in any workspace, or resume one from History.</p>
            <p class="muted">Sessions that finish or need you light up here, in the tray and as desktop notifications.</p>
            <p id="emptyError" class="empty-error" hidden></p>
            <div class="empty-actions">
              <button id="btnNew2" class="primary" type="button">New session</button>
              <button id="btnHistory2" type="button">History</button>
            </div>
          </div>
        </div>
        <div id="shelldock" class="shelldock" hidden></div>
        <div id="compose" class="compose" hidden></div>
      </div>
      <aside id="inspector" class="inspector" hidden></aside>
    </div>
  </main>
</div>
<button id="quotePill" class="quote-pill" type="button" hidden>Quote in reply</button>
${DIALOG_IDS.map((id, i) => html`${i ? '\n' : ''}<dialog id="${id}"></dialog>`)}
<dialog id="dlgText" class="small-dialog">
  <form method="dialog">
    <h2 class="dlg-title"></h2>
    <label><span class="dlg-label"></span><input class="dlg-input" type="text" autocomplete="off" spellcheck="false"></label>
    <div class="dlg-buttons"><button type="button" data-close>Cancel</button><button class="primary" value="ok">OK</button></div>
  </form>
</dialog>
<dialog id="dlgConfirm" class="small-dialog">
  <form method="dialog">
    <h2 class="dlg-title"></h2>
    <p class="dlg-text"></p>
    <div class="dlg-buttons"><button type="button" data-close>Cancel</button><button class="primary dlg-ok" value="ok">OK</button></div>
  </form>
</dialog>`;

export const PANE_KEYS = Object.freeze(PANES);

export function buildLayout(doc) {
  doc.title = 'Tallowbrook';
  render(doc.body, MARKUP);
  // Buttons marked data-close close their dialog as cancelled, wherever they are added later.
  doc.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-close]') : null;
    const dialog = button?.closest('dialog');
    if (dialog?.open) dialog.close('cancel');
  });
}
