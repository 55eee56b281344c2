// The pages of turns and file history, plugged into the page core: the turn view with the session
// bar's changes button, and the local history view.
import { rewindRefusal } from '../header/header_model.js';
import { createHistoryView } from './histview.js';
import { sessionBarText } from './turn_texts.js';
import { createTurnView } from './turnview.js';
import './turns.css';

export function buildTurns(page) {
  const invoke = (name, args = {}) => page.call(name, args);
  const histview = createHistoryView({
    doc: page.doc,
    invoke,
    local: page.local,
    close: () => page.closeView('histview'),
    confirmDialog: page.confirmDialog,
    askText: page.askText,
    keepDays: () => page.historyConfig?.keep_days ?? 30,
    log: page.log,
  });
  page.views.register('histview', histview);

  const turnview = createTurnView({
    doc: page.doc,
    invoke,
    local: page.local,
    close: () => page.closeView('turnview'),
    sessionName: (id) => page.sessionName(id) || String(id ?? '').slice(0, 8),
    canRewind: (id) => {
      const record = page.sessions.get(id);
      return Boolean(record) && rewindRefusal(record) === null;
    },
    rewind: (id) => {
      page.closeView('turnview');
      page.rewindSession(id);
    },
    log: page.log,
  });
  page.views.register('turnview', turnview);

  page.bar.slot('btnChanges', {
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
    page.loadTurns(session);
    if (turnview.isOpen() && turnview.currentSession === session) turnview.refresh();
  });
  page.on('turns', () => page.renderSoon());
}
