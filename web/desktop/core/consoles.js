// The console host: one console element per session inside `terms`. This plain host shows
// only the notices the page core gives a console; the terminal view replaces it through
// `page.setConsoles` with the same operations, and is handed what this one was asked to show.

export function createPlainConsoles(doc) {
  const terms = doc.getElementById('terms');
  const views = new Map();
  // Per session: the notices shown and whether a repaint is owed once the console shows.
  const handed = new Map();
  const handedFor = (id) => {
    if (!handed.has(id)) handed.set(id, { notices: [], repaint: false });
    return handed.get(id);
  };

  function ensure(id) {
    let view = views.get(id);
    if (!view) {
      view = doc.createElement('div');
      view.className = 'console plain-console';
      view.dataset.session = id;
      view.hidden = true;
      terms.appendChild(view);
      views.set(id, view);
    }
    return view;
  }

  return {
    ensure(id) {
      ensure(id);
    },
    has(id) {
      return views.has(id);
    },
    show(id) {
      ensure(id).hidden = false;
    },
    hide(id) {
      const view = views.get(id);
      if (view) view.hidden = true;
    },
    notice(id, text) {
      const line = doc.createElement('div');
      line.className = 'console-notice';
      line.textContent = text;
      ensure(id).appendChild(line);
      handedFor(id).notices.push(text);
    },
    repaintWhenShown(id) {
      handedFor(id).repaint = true;
    },
    handover(id) {
      return handed.get(id) ?? { notices: [], repaint: false };
    },
    focus(id) {
      views.get(id)?.focus?.();
    },
    drop(id) {
      views.get(id)?.remove();
      views.delete(id);
      handed.delete(id);
    },
    applyLook() {},
    refit() {},
  };
}
