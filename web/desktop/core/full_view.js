// The element of a full view: found by its id, given its class, its markup and its splitters (their
// sizes kept in `local`), with the open state every full view has.
import { render } from '../../shared/html.js';
import { wireSplitters } from './splits.js';

// What every full view is given: the document, the back end, the stored sizes, closing itself, the
// two generic dialogs and the log.
export function fullViewContext(page, id) {
  return {
    doc: page.doc,
    invoke: (name, args = {}) => page.call(name, args),
    local: page.local,
    close: () => page.closeView(id),
    confirmDialog: page.confirmDialog,
    askText: page.askText,
    log: page.log,
  };
}

// Whether a view is open, with its element shown while it is.
export function openState(element) {
  let open = false;
  return {
    isOpen: () => open,
    show() {
      open = true;
      element.hidden = false;
    },
    hide() {
      open = false;
      element.hidden = true;
    },
  };
}

// splits: the selector of the element holding the view's splitters, if it has some.
export function mountFullView({ doc, id, className, markup, local, splits = null }) {
  const root = doc.getElementById(id);
  root.classList.add(className);
  render(root, markup);
  const part = (selector) => root.querySelector(selector);
  if (splits) wireSplitters(part(splits), local, doc);
  return { root, part, ...openState(root) };
}
