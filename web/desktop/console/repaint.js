// A console reconnected after a page reload shows nothing of the program's screen, and the
// program's next partial redraw lands on a blank terminal. A size change makes a full-screen
// program draw itself anew; one row less and back is enough, with a pause between the two so
// the program sees two changes and not one that cancels out.
export const REPAINT_PAUSE_MS = 200;

// resize(cols, rows) sends a size to the back end.
export function nudgeRepaint(resize, { cols, rows }, timers = globalThis) {
  if (!(rows > 1)) return;
  resize(cols, rows - 1);
  timers.setTimeout(() => resize(cols, rows), REPAINT_PAUSE_MS);
}
