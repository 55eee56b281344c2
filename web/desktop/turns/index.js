// The pages of turns and file history, plugged into the page core: the local history view.
import { createHistoryView } from './histview.js';
import './turns.css';

export function buildTurns(page) {
  const histview = createHistoryView({
    doc: page.doc,
    invoke: (name, args = {}) => page.call(name, args),
    local: page.local,
    close: () => page.closeView('histview'),
    confirmDialog: page.confirmDialog,
    askText: page.askText,
    keepDays: () => page.historyConfig?.keep_days ?? 30,
    log: page.log,
  });
  page.views.register('histview', histview);
}
