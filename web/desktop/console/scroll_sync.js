// xterm.js 6 brings its scroll bar up to date with the DOM on every line feed, which forces a
// layout each time: a flood spends most of the page's time there. Once a frame is enough, so the
// scroll bar's sync for buffer scrolling waits for the next frame; syncs asked with a position
// (a resize, a switch of buffers) still run at once. Without those internals (another xterm.js)
// nothing changes.
export function syncScrollOncePerFrame(terminal, frame = (fn) => requestAnimationFrame(fn)) {
  const viewport = terminal?._core?._viewport;
  const sync = viewport?._sync;
  if (typeof sync !== 'function') return false;
  let queued = false;
  viewport._sync = function (ydisp) {
    if (ydisp !== undefined) return sync.call(viewport, ydisp);
    if (queued) return undefined;
    queued = true;
    frame(() => {
      queued = false;
      sync.call(viewport);
    });
    return undefined;
  };
  return true;
}
