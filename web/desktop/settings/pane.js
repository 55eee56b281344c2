// The Settings dialog as a pane of the window, with diagnostics and the logs folder. It provides
// { open(tab), mount(key, {build(section) -> {opened(), shown(), closed()}}), openLogs(),
// copyDiagnosticsNote() }; other parts mount their panes (Shortcuts, Guide, Phone) with it.
import './settings.css';
import { errorText } from '../core/errors.js';
import { createSettingsDialog } from './settings_dialog.js';
import { diagnosticsText } from './settings_rules.js';

const COPIED_NOTE_MS = 4000;

function buildSettings(page, { updates }) {
  const { doc } = page;

  async function diagnostics() {
    const report = await page.call('diagnostics', {});
    return diagnosticsText(report, page.sessions.list(), {
      workspaces: page.state.roots.length,
      pastKnown: page.past.length,
      focused: doc.hasFocus(),
    });
  }

  const openLogs = () => page.call('open_logs', {}).catch((error) => page.log('warn', `open logs: ${errorText(error)}`));
  const dialog = createSettingsDialog(page, { diagnostics, openLogs, updates });
  async function copyDiagnosticsNote() {
    const result = await dialog.copyText(diagnostics);
    if (result.ok) page.showNote('Diagnostics copied - paste them to Claude.', 'warn', COPIED_NOTE_MS);
    else page.showNote(`Copy failed: ${result.error}`, 'err');
  }

  const gear = doc.getElementById('btnSettings');
  gear.hidden = false;
  gear.addEventListener('click', () => dialog.open());
  return { open: (tab) => dialog.open(tab), mount: dialog.mount, openLogs, copyDiagnosticsNote };
}

export const settingsPane = {
  id: 'settings',
  needs: ['updates'],
  provides: ['open', 'mount', 'openLogs', 'copyDiagnosticsNote'],
  build: buildSettings,
};
