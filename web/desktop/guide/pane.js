// The feature guide and the release notes as a pane of the window: the guide in the Settings dialog,
// the release notes once after an update and on demand (the "What's new" action).
import { createGuidePane } from './guide_pane.js';
import { notesOnDemand, notesToShow } from './release_notes.js';
import { createWhatsNew } from './whats_new.js';

function buildGuide(page, { settings }) {
  settings.mount('guide', { build: (section) => createGuidePane(page, section) });
  const whatsNew = createWhatsNew(page, { openGuide: () => settings.open('guide') });
  page.keys.bind('whatsNew', () => whatsNew.show(notesOnDemand(page.app?.version)));
  return {
    showReleaseNotes: (seen) => whatsNew.show(notesToShow(page.app?.version, seen)),
  };
}

export const guidePane = {
  id: 'guide',
  needs: ['settings'],
  build: buildGuide,
  hooks: { showReleaseNotes: (guide, seen) => guide.showReleaseNotes(seen) },
};
