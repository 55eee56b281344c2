// The pages of turns, tries and file history as a pane of the window: the turn view with the
// session bar's changes button, the tries view with the More menu's "Compare tries", and the local
// history view.
import { fullViewContext } from '../core/full_view.js';
import { createHistoryView } from './histview.js';
import { sessionBarText } from './turn_texts.js';
import { createTurnView } from './turnview.js';
import { createTryView } from './tryview.js';
import './turns.css';

function buildTurns(page, { header, sessions, jobs }) {
  const histview = createHistoryView({ ...fullViewContext(page, 'histview'), keepDays: () => page.historyConfig?.keep_days ?? 30 });
  page.views.register('histview', histview);
  header.bar.menuItem('localHistory', { shown: () => true, run: () => page.keys.run('localHistory') });

  const turnview = createTurnView({
    ...fullViewContext(page, 'turnview'),
    sessionName: (id) => page.sessionName(id) || String(id ?? '').slice(0, 8),
    canRewind: (id) => header.canRewind(id),
    rewind: (id) => {
      page.closeView('turnview');
      header.rewindSession(id);
    },
  });
  page.views.register('turnview', turnview);

  const groupMembers = (group) =>
    page.sessions
      .list()
      .filter((record) => record.group === group)
      .sort((a, b) => (a.tryNo ?? 0) - (b.tryNo ?? 0));
  const tryview = createTryView({
    ...fullViewContext(page, 'tryview'),
    members: groupMembers,
    task: (group) => groupMembers(group).find((record) => record.groupTask)?.groupTask ?? '',
    selectSession: (id) => page.selectSession(id),
    // The tries view stays open to say what it removed.
    forgetSession: (id) => sessions.closeSession(id, { keepViews: true }),
    async openJob(id) {
      await jobs.load();
      const job = jobs.jobs.find((entry) => entry.id === id);
      if (job) page.openView('jobview', job);
    },
  });
  page.views.register('tryview', tryview);
  header.bar.menuItem('tries', {
    shown: (record) => Boolean(record.group),
    run: (record) => page.openView('tryview', record.group),
  });

  header.bar.slot('btnChanges', {
    render(record, element) {
      const text = sessionBarText(page.sessions.memo(record.id).turns);
      element.textContent = text;
      element.title = 'What each prompt of this session changed';
      return text !== '';
    },
    click(record) {
      page.openView('turnview', record.id);
    },
  });

  page.on('event:turn-update', (payload) => {
    const session = payload?.session;
    if (typeof session !== 'string' || !page.sessions.has(session)) return;
    page.turnsChanged(session);
    if (turnview.isOpen() && turnview.currentSession === session) turnview.refresh();
  });
  page.on('turns', () => page.renderSoon());
  page.on('render', () => tryview.renderMembers());
}

export const turnsPane = { id: 'turns', needs: ['header', 'sessions', 'jobs'], build: buildTurns };
