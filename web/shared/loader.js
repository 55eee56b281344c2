// On-demand page modules: the style sheets and scripts a module needs are
// fetched first, each once per page, then the module itself is imported.

export const PRELOAD_ERROR_EVENT = 'tb:preload-error';

const preloads = new Map();

function preloadFile(doc, url) {
  let pending = preloads.get(url);
  if (pending) return pending;
  pending = new Promise((resolve, reject) => {
    const link = doc.createElement('link');
    const isStyle = url.endsWith('.css');
    link.rel = isStyle ? 'stylesheet' : 'modulepreload';
    link.href = url;
    link.onload = () => resolve();
    link.onerror = () => reject(new Error(`Could not load ${url}`));
    doc.head.appendChild(link);
  });
  preloads.set(url, pending);
  return pending;
}

// A failed preload is announced first: a page that cancels the event takes
// the module as it is (the file may be cached or not needed after all).
function announceFailure(win, error) {
  const EventType = win.CustomEvent ?? win.Event;
  const event = new EventType(PRELOAD_ERROR_EVENT, { cancelable: true, detail: error });
  if (win.dispatchEvent(event)) throw error;
}

export async function loadModule(importer, dependencies = [], win = globalThis) {
  const doc = win.document;
  if (doc && dependencies.length > 0) {
    const results = await Promise.allSettled(dependencies.map((url) => preloadFile(doc, url)));
    const failed = results.find((result) => result.status === 'rejected');
    if (failed) announceFailure(win, failed.reason);
  }
  return importer();
}
