// The title line's buttons (`panelActions`) belong to the open pane: a pane controller offers
// `actions()` (HTML of elements carrying data-pa) and `onAction(key)` (true when handled).
// `opened()` runs when the rail has just shown the pane.
export function claimTitleActions(page, key, controller, opened) {
  const box = page.doc.getElementById('panelActions');
  const shown = () => Boolean(page.rail && !page.rail.state.collapsed && page.rail.state.panel === key);

  function show() {
    if (shown()) {
      box.innerHTML = controller.actions();
      box.dataset.owner = key;
    } else if (box.dataset.owner === key) {
      box.innerHTML = '';
      delete box.dataset.owner;
    }
  }
  box.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-pa]') : null;
    if (button && box.dataset.owner === key && controller.onAction(button.dataset.pa)) {
      show();
      page.saveSoon();
    }
  });
  page.on('rail', (_state, openedKey) => {
    show();
    if (openedKey === key) opened();
  });
  return { shown };
}
