// The look of the page and its consoles from the settings: theme colours, density and the
// console font.
import { TERMINAL_MIN_CONTRAST, resolveTheme, terminalTheme, themeVars } from '../../shared/model.js';

const CONSOLE_FONTS = [
  'Cascadia Mono',
  'Cascadia Code',
  'Consolas',
  'SF Mono',
  'Menlo',
  'DejaVu Sans Mono',
  'Liberation Mono',
  // Claude Code's marks "⏵⏵" and "⎿" are in none of the above here; this fallback has them.
  'Symbola',
  'monospace',
];

function cssFontName(name) {
  return name.includes(' ') ? `"${name}"` : name;
}

export function consoleFontList(termFont) {
  const fonts = CONSOLE_FONTS.map(cssFontName);
  const own = String(termFont ?? '').trim().replace(/"/g, '');
  return (own ? [`"${own}"`, ...fonts] : fonts).join(', ');
}

export function consoleFontSize(termSize) {
  return typeof termSize === 'number' && termSize >= 9 && termSize <= 24 ? termSize : 13;
}

// The look of every console view: terminal colours and their least contrast, font list and size.
export function consoleLook(settings, systemDark) {
  const theme = resolveTheme(settings.theme ?? 'zureve-dark', systemDark);
  return {
    theme: terminalTheme(theme),
    minimumContrastRatio: TERMINAL_MIN_CONTRAST,
    fontFamily: consoleFontList(settings.termFont),
    fontSize: consoleFontSize(settings.termSize),
  };
}

export function applyPageTheme(root, settings, systemDark) {
  const theme = resolveTheme(settings.theme ?? 'zureve-dark', systemDark);
  for (const [name, value] of Object.entries(themeVars(theme))) root.style.setProperty(name, value);
  root.dataset.kind = theme.kind;
  root.dataset.theme = theme.id;
  root.dataset.density = settings.density === 'compact' ? 'compact' : 'comfortable';
  return theme;
}
