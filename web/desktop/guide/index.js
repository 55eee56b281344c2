// Plugs the feature guide into the Settings dialog, and the release notes: once after an update and
// on demand (a builder of main.js, after the settings).
import { createGuidePane } from './guide_pane.js';
import { notesOnDemand, notesToShow } from './release_notes.js';
import { createWhatsNew } from './whats_new.js';

export function buildGuide(page) {
  page.settingsDialog.mount('guide', { build: (section) => createGuidePane(page, section) });
  const whatsNew = createWhatsNew(page, { openGuide: () => page.openSettings('guide') });
  page.showWhatsNew = () => whatsNew.show(notesOnDemand(page.app?.version));
  page.providers.showReleaseNotes = (seen) => whatsNew.show(notesToShow(page.app?.version, seen));
}
