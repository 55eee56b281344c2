// The permission mode Claude Code's footer shows, read off the bottom of the console's screen.

const MODE_LINE = /(?:⏵⏵|⏸)\s+([A-Za-z'’ ]+?)\s+on\b/i;

const PHRASES = Object.freeze({
  'accept edits': 'acceptEdits',
  'plan mode': 'plan',
  'auto mode': 'auto',
  'bypass permissions': 'bypassPermissions',
  "don't ask": 'dontAsk',
  'dont ask': 'dontAsk',
  // Claude Code 2.1.3xx names its default mode so: "⏸ manual mode on · ? for shortcuts".
  'manual mode': 'default',
});

// `lines` are the screen's rows, top first. Result: a mode, or null when the screen names none.
export function modeFromScreen(lines) {
  let bottom = lines.length - 1;
  while (bottom >= 0 && String(lines[bottom] ?? '').trim() === '') bottom--;
  if (bottom < 0) return null;
  const window = lines.slice(Math.max(0, bottom - 7), bottom + 1).map((line) => String(line ?? ''));
  for (let i = window.length - 1; i >= 0; i--) {
    const match = MODE_LINE.exec(window[i]);
    if (!match) continue;
    const phrase = match[1].toLowerCase().replace(/’/g, "'").replace(/\s+/g, ' ').trim();
    return PHRASES[phrase] ?? null;
  }
  return window.some((line) => line.includes('? for shortcuts')) ? 'default' : null;
}
