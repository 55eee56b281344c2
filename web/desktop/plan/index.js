// The plan view and the session bar's plan button plugged into the page core.
import './plan.css';
import { planBarText, planBarUrgent } from './plan_model.js';
import { createPlanView } from './plan_view.js';

// The plan button of the session bar; the session header will keep it where it stands.
function planButton(doc) {
  let button = doc.getElementById('btnPlan');
  if (button) return button;
  const bar = doc.getElementById('bar');
  button = doc.createElement('button');
  button.id = 'btnPlan';
  button.type = 'button';
  button.hidden = true;
  button.title = 'Read the plan or the questions in full';
  bar.insertBefore(button, doc.getElementById('barBg') ?? doc.getElementById('btnShells') ?? null);
  return button;
}

// Plugs the plan view and the bar's plan button into the page core (a builder of main.js).
export function buildPlan(page) {
  const { doc } = page;
  const planOf = (id) => page.sessions.memo(id).plan ?? null;
  const view = createPlanView({
    doc,
    close: () => page.closeView('planview'),
    sessionName: (id) => (page.sessions.get(id) ? page.sessionName(id) : String(id ?? '').slice(0, 8)),
    openFile(path) {
      const settings = page.state.settings;
      page
        .call('open_in_editor', { editor: settings.editor || 'auto', custom: settings.editorCustom || '', file: path, line: null, col: null })
        .catch((error) => page.showNote(`Could not open the file: ${error?.message ?? error}`, 'err'));
    },
    onSelection: (text, anchor, area) => page.quoteSelection?.({ source: 'plan', id: view.currentSession(), text, anchor, area }),
  });
  page.views.register('planview', view);

  const button = planButton(doc);
  button.addEventListener('click', () => {
    const id = page.sessions.activeId;
    if (id) page.openView('planview', id, planOf(id));
  });
  function renderButton() {
    const id = page.sessions.activeId;
    const info = id ? planOf(id) : null;
    const text = planBarText(info);
    button.hidden = !text;
    button.textContent = text;
    button.classList.toggle('urgent', planBarUrgent(info));
  }
  page.on('render', renderButton);
  page.on('plan', (id, info) => {
    if (view.isOpen() && view.currentSession() === id) view.update(info);
    if (id === page.sessions.activeId) renderButton();
  });
  page.plan = view;
}
