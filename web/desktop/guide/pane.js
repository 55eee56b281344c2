// The feature guide and the release notes as a pane of the window: the guide in the Settings dialog,
// the release notes once after an update and on demand (registered after the settings). Its
// interface: showWhatsNew().
import { createGuidePane } from './guide_pane.js';
import { notesOnDemand, notesToShow } from './release_notes.js';
import { createWhatsNew } from './whats_new.js';

function buildGuide(page) {
  const settings = page.pane('settings');
  settings.mount('guide', { build: (section) => createGuidePane(page, section) });
  const whatsNew = createWhatsNew(page, { openGuide: () => settings.open('guide') });
  return {
    showWhatsNew: () => whatsNew.show(notesOnDemand(page.app?.version)),
    showReleaseNotes: (seen) => whatsNew.show(notesToShow(page.app?.version, seen)),
  };
}

export const guidePane = {
  id: 'guide',
  build: buildGuide,
  hooks: { showReleaseNotes: (guide, seen) => guide.showReleaseNotes(seen) },
};
