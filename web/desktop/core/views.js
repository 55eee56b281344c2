// The full views that take the main area in place of the consoles, one at a time, and
// which views an opening view closes first. The git view and the code view fold the side
// panel while they are open and give the fold state back when they close.
// DOM-free: a view is { hide(), isOpen() } plus whatever its own module offers.

export const VIEW_IDS = Object.freeze([
  'gitview',
  'commitview',
  'turnview',
  'planview',
  'tryview',
  'histview',
  'docview',
  'jobview',
  'codeview',
]);

const OPENING_RULES = {
  commitview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'turnview', 'planview', 'tryview'], git: 'back' },
  histview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'turnview', 'planview', 'tryview'], git: 'back' },
  docview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'turnview', 'planview', 'tryview'], git: 'back', unlessOpen: true },
  planview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'turnview'], git: 'hide' },
  turnview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'planview'], git: 'back' },
  jobview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'tryview', 'turnview', 'planview'], git: 'hide' },
  tryview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'turnview', 'planview'], git: 'hide' },
  codeview: { closes: ['commitview', 'histview', 'docview', 'jobview', 'turnview', 'planview', 'tryview'], git: 'back', unlessOpen: true, folds: true },
  gitview: { closes: ['codeview', 'commitview', 'histview', 'docview', 'turnview', 'planview'], git: 'keep', folds: true },
};

const SELECT_CLOSES = ['codeview', 'commitview', 'histview', 'docview', 'jobview', 'turnview', 'planview', 'tryview'];

// panel: { collapsed(): bool, setCollapsed(bool) }; onChange(): the main area must be redrawn.
export function createViewSwitcher({ panel, onChange = () => {} }) {
  const views = new Map();
  // The side panel's fold state from before the git view or the code view folded it.
  const foldBefore = new Map();

  function isOpen(id) {
    return Boolean(views.get(id)?.isOpen());
  }

  function giveBack(id) {
    if (!foldBefore.has(id)) return;
    panel.setCollapsed(foldBefore.get(id));
    foldBefore.delete(id);
  }

  function hide(id) {
    const view = views.get(id);
    if (view?.isOpen()) view.hide();
  }

  function closeForOpening(id) {
    // The code view always gives its fold state back as it closes.
    if (id === 'codeview') giveBack('codeview');
    hide(id);
  }

  function closeGit(mode) {
    if (mode === 'back') {
      if (isOpen('gitview')) giveBack('gitview');
      hide('gitview');
    } else if (mode === 'hide') {
      hide('gitview');
    }
  }

  return {
    register(id, view) {
      views.set(id, view);
      return view;
    },
    view(id) {
      return views.get(id);
    },
    isOpen,
    anyOpen() {
      return VIEW_IDS.some(isOpen);
    },
    openView() {
      return VIEW_IDS.find(isOpen) ?? null;
    },

    // Runs the closing rule for a view about to open; returns false when the view is
    // already open and opening it again closes nothing.
    beforeOpen(id) {
      const rule = OPENING_RULES[id];
      if (!rule) throw new Error(`unknown view ${id}`);
      if (rule.unlessOpen && isOpen(id)) return false;
      for (const other of rule.closes) closeForOpening(other);
      closeGit(rule.git);
      if (rule.folds && !foldBefore.has(id)) {
        foldBefore.set(id, panel.collapsed());
        panel.setCollapsed(true);
      }
      return true;
    },

    // A view closed by itself (its close button, Escape).
    closed(id) {
      if (id === 'gitview' || id === 'codeview') giveBack(id);
      onChange();
    },

    close(id) {
      hide(id);
      this.closed(id);
    },

    // Selecting a session closes the views; the git view is hidden and its remembered
    // fold state forgotten, so the side panel stays as it is.
    beforeSelect() {
      for (const id of SELECT_CLOSES) closeForOpening(id);
      hide('gitview');
      foldBefore.delete('gitview');
    },

    // The fold state to save: while the git view keeps the panel folded, the one from before.
    collapsedToSave() {
      return foldBefore.has('gitview') ? foldBefore.get('gitview') : undefined;
    },
  };
}
