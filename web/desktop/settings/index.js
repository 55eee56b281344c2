// Plugs the Settings dialog into the page core with its Shortcuts and Guide panes, the release
// notes, diagnostics and the logs folder (a builder of main.js). Later panes mount themselves
// with `page.settingsDialog.mount(key, {build(section) -> {opened(), shown(), closed()}})`.
import './settings.css';
import { createShortcutsPane } from '../actions/index.js';
import { errorText } from '../core/errors.js';
import { createGuidePane } from '../guide/guide_pane.js';
import { notesOnDemand, notesToShow } from '../guide/release_notes.js';
import { createWhatsNew } from '../guide/whats_new.js';
import { createSettingsDialog } from './settings_dialog.js';
import { diagnosticsText } from './settings_rules.js';

const COPIED_NOTE_MS = 4000;

export function buildSettings(page) {
  const { doc } = page;

  async function diagnostics() {
    const report = await page.call('diagnostics', {});
    return diagnosticsText(report, page.sessions.list(), {
      workspaces: page.state.roots.length,
      pastKnown: page.past.length,
      focused: doc.hasFocus(),
    });
  }

  const dialog = createSettingsDialog(page, { diagnostics });
  const shortcuts = dialog.mount('shortcuts', {
    build(section) {
      const pane = createShortcutsPane(page, section);
      return { opened: pane.reset, closed: pane.stop, holdsEscape: pane.holdsEscape, draw: pane.draw };
    },
  });
  shortcuts.draw();
  dialog.mount('guide', { build: (section) => createGuidePane(page, section) });
  const whatsNew = createWhatsNew(page, { openGuide: () => dialog.open('guide') });

  page.settingsDialog = { mount: dialog.mount, isOpen: dialog.isOpen };
  page.openSettings = (pane) => dialog.open(pane);
  page.showWhatsNew = () => whatsNew.show(notesOnDemand(page.app?.version));
  page.providers.showReleaseNotes = (seen) => whatsNew.show(notesToShow(page.app?.version, seen));
  page.openLogs = () => page.call('open_logs', {}).catch((error) => page.log('warn', `open logs: ${errorText(error)}`));
  page.copyDiagnosticsNote = async () => {
    const result = await dialog.copyText(diagnostics);
    if (result.ok) page.showNote('Diagnostics copied - paste them to Claude.', 'warn', COPIED_NOTE_MS);
    else page.showNote(`Copy failed: ${result.error}`, 'err');
  };

  const gear = doc.getElementById('btnSettings');
  gear.hidden = false;
  gear.addEventListener('click', () => page.openSettings());
}
