// The side panel's title line (`page.titleLine`). A pane with buttons there registers a controller:
//   actions()     the `html` fragment of its buttons in `panelActions`, each carrying `data-pa="<key>"`;
//   onAction(key) true when it handled that button (then the buttons are drawn again and the
//                 page state saved);
//   opened()      optional: the pane was just opened or shown (load it, focus it).
// The page core draws `panelActions` from the open pane's controller on every rail change.
import { render } from '../../shared/html.js';

export function createTitleLine({ doc, save, log = () => {} }) {
  const controllers = new Map();
  let shown = null;
  let wired = false;

  function box() {
    return doc.getElementById('panelActions');
  }

  function onClick(event) {
    const button = event.target instanceof Element ? event.target.closest('[data-pa]') : null;
    const controller = controllers.get(shown);
    if (!button || !controller?.onAction) return;
    if (controller.onAction(button.dataset.pa)) {
      draw(shown);
      save();
    }
  }

  // The element is wired when it is first drawn: the page core is made before its parts are built.
  function draw(key) {
    if (!wired) {
      box().addEventListener('click', onClick);
      wired = true;
    }
    shown = key;
    const controller = controllers.get(key);
    let buttons = null;
    try {
      buttons = controller?.actions?.() ?? null;
    } catch (error) {
      log('error', `pane ${key} actions: ${error?.stack ?? error}`);
    }
    render(box(), buttons);
  }

  return {
    register(key, controller) {
      controllers.set(key, controller);
      if (key === shown) draw(key);
    },
    controller: (key) => controllers.get(key) ?? null,
    // After a rail change: the open pane's buttons, and its load when it was just opened.
    railChanged(state, opened) {
      draw(state.panel);
      if (opened) controllers.get(opened)?.opened?.();
    },
    redraw() {
      if (shown) draw(shown);
    },
  };
}
