// The plan view and the session bar's plan button, as a pane of the window.
import './plan.css';
import { editorArgs } from '../core/editor.js';
import { errorText } from '../core/errors.js';
import { planBarText, planBarUrgent } from './model.js';
import { createPlanView } from './plan_view.js';

function buildPlan(page, { console: terminals, header }) {
  const planOf = (id) => page.sessions.memo(id).plan ?? null;
  const view = createPlanView({
    doc: page.doc,
    close: () => page.closeView('planview'),
    sessionName: (id) => (page.sessions.get(id) ? page.sessionName(id) : String(id ?? '').slice(0, 8)),
    openFile(path) {
      page
        .call('open_in_editor', editorArgs(page.state.settings, path))
        .catch((error) => page.showNote(`Could not open the file: ${errorText(error)}`, 'err'));
    },
    onSelection: (text, anchor, area) => terminals.quoteSelection({ source: 'plan', id: view.currentSession(), text, anchor, area }),
  });
  page.views.register('planview', view);

  // The session bar's plan button: the plan view's bar text, marked while something waits.
  header.bar.slot('btnPlan', {
    render(record, element) {
      const info = planOf(record.id);
      const text = planBarText(info);
      element.textContent = text;
      element.classList.toggle('urgent', planBarUrgent(info));
      element.title = 'Read the plan or the questions in full';
      return Boolean(text);
    },
    click: (record) => page.openView('planview', record.id, planOf(record.id)),
  });
  page.on('plan', (id, info) => {
    if (view.isOpen() && view.currentSession() === id) view.update(info);
    if (id === page.sessions.activeId) page.renderAll();
  });
  return view;
}

export const planPane = { id: 'plan', needs: ['console', 'header'], build: buildPlan };
