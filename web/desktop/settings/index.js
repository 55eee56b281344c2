// Plugs the Settings dialog into the page core with diagnostics and the logs folder (a builder of
// main.js). Other parts mount their panes (Shortcuts, Guide, Phone) with
// `page.settingsDialog.mount(key, {build(section) -> {opened(), shown(), closed()}})`.
import './settings.css';
import { errorText } from '../core/errors.js';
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
  page.settingsDialog = { mount: dialog.mount, isOpen: dialog.isOpen };
  page.openSettings = (pane) => dialog.open(pane);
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
