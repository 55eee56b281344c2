// The colour themes, and how a theme becomes style variables and a terminal palette.
// Colours are kept as one space-separated row per theme, in the order of the keys.

const UI_KEYS = ['bg', 'side', 'panel', 'panel2', 'line', 'text', 'strong', 'muted', 'faint', 'accent', 'accentInk', 'wire', 'working', 'needs', 'done', 'starting', 'onStatus'];
const TERM_KEYS = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white', 'brightBlack', 'brightRed', 'brightGreen', 'brightYellow', 'brightBlue', 'brightMagenta', 'brightCyan', 'brightWhite'];

const THEME_INFO = [
  ['zureve-dark', 'Zureve dark', 'dark'],
  ['zureve-light', 'Zureve light', 'light'],
  ['zureve-cb', 'Zureve colour-blind safe', 'dark'],
  ['zureve-hc', 'Zureve high contrast', 'dark'],
  ['catppuccin-mocha', 'Catppuccin Mocha', 'dark'],
  ['tokyo-night', 'Tokyo Night', 'dark'],
  ['gruvbox-dark', 'Gruvbox dark', 'dark'],
  ['one-dark', 'One Dark', 'dark'],
  ['dracula', 'Dracula', 'dark'],
  ['github-dark', 'GitHub Dark', 'dark'],
];

const UI_COLOURS = {
  'zureve-dark': '#101519 #141a1f #1a2128 #212a32 #2c3640 #d6dce2 #ffffff #8d99a6 #828e9a #5fc9a8 #0c1f1a #3a4854 #e5b567 #f0766b #5fc9a8 #6ea8fe #101519',
  'zureve-light': '#f3f5f6 #e9edef #f6f8f9 #ffffff #d5dce1 #1c252c #0b1115 #4a5761 #5f6b76 #0b6e5c #ffffff #b9c3cb #855600 #b93226 #0b6e5c #2459b8 #ffffff',
  'zureve-cb': '#101519 #141a1f #1a2128 #212a32 #2c3640 #d6dce2 #ffffff #8d99a6 #828e9a #6ea8fe #0b1626 #3a4854 #e9d36b #ff9f43 #6ea8fe #c39af5 #101519',
  'zureve-hc': '#0a0c0e #0a0c0e #171b20 #262c33 #7a8794 #ffffff #ffffff #d3dae1 #b4bec8 #7ee0c1 #000000 #7a8794 #ffd075 #ff8f85 #7ee0c1 #9cc4ff #000000',
  'catppuccin-mocha': '#1e1e2e #181825 #26273a #313244 #363a4f #cdd6f4 #ffffff #a6adc8 #9399b2 #89b4fa #11111b #45475a #f9e2af #f38ba8 #a6e3a1 #89dceb #11111b',
  'tokyo-night': '#1a1b26 #16161e #1f2335 #292e42 #2f354d #c0caf5 #ffffff #9aa5ce #8089b3 #7aa2f7 #10131f #3b4261 #e0af68 #f7768e #9ece6a #7dcfff #16161e',
  'gruvbox-dark': '#282828 #1d2021 #32302f #3c3836 #504945 #ebdbb2 #fbf1c7 #bdae93 #a89984 #8ec07c #1d2021 #504945 #fabd2f #fb4934 #b8bb26 #83a598 #1d2021',
  'one-dark': '#282c34 #21252b #2c313a #353b45 #3e4451 #abb2bf #e6e6e6 #9da5b4 #8b93a1 #61afef #1b1f27 #4b5263 #e5c07b #e06c75 #98c379 #56b6c2 #21252b',
  'dracula': '#282a36 #21222c #2f3241 #44475a #3a3d4d #f8f8f2 #ffffff #b9bcd0 #9aa3cc #bd93f9 #1b1c25 #4d5066 #f1fa8c #ff5555 #50fa7b #8be9fd #21222c',
  'github-dark': '#0d1117 #151b23 #1c232c #262c36 #30363d #e6edf3 #ffffff #9198a1 #8b949e #58a6ff #0d1117 #3d444d #d29922 #f85149 #3fb950 #58a6ff #0d1117',
};

const TERM_COLOURS = {
  'zureve-dark': '#1a2128 #f0766b #8ccf7e #e5b567 #6ea8fe #c39af5 #5fc9c9 #d6dce2 #66727e #ff9488 #a5dd98 #f2cb85 #93bfff #d4b5fa #86dcdc #ffffff',
  'zureve-light': '#1c252c #b93226 #2f7d32 #855600 #2459b8 #7b3fc4 #0f7f86 #5f6b76 #7a8691 #a02a20 #276b2a #6f4800 #1d4a9c #6734a8 #0b6a70 #3a454e',
  'zureve-cb': '#1a2128 #ff9f43 #6ea8fe #e5b567 #b9a2f2 #c39af5 #5fc9c9 #d6dce2 #66727e #ffb872 #93bfff #f2cb85 #d0c0f8 #d4b5fa #86dcdc #ffffff',
  'zureve-hc': '#262c33 #ff8f85 #a5e89a #ffd075 #9cc4ff #d9bcff #8be4e4 #ffffff #b4bec8 #ffb0a8 #c0f2b8 #ffe0a0 #bcd8ff #e8d6ff #b2f0f0 #ffffff',
  'catppuccin-mocha': '#45475a #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #bac2de #585b70 #f38ba8 #a6e3a1 #f9e2af #89b4fa #f5c2e7 #94e2d5 #a6adc8',
  'tokyo-night': '#15161e #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #a9b1d6 #414868 #f7768e #9ece6a #e0af68 #7aa2f7 #bb9af7 #7dcfff #c0caf5',
  'gruvbox-dark': '#282828 #fb4934 #98971a #d79921 #458588 #b16286 #689d6a #a89984 #928374 #fb4934 #b8bb26 #fabd2f #83a598 #d3869b #8ec07c #ebdbb2',
  'one-dark': '#3f4451 #e06c75 #98c379 #e5c07b #61afef #c678dd #56b6c2 #abb2bf #4f5666 #e06c75 #98c379 #e5c07b #61afef #c678dd #56b6c2 #e6e6e6',
  'dracula': '#21222c #ff5555 #50fa7b #f1fa8c #bd93f9 #ff79c6 #8be9fd #f8f8f2 #6272a4 #ff6e6e #69ff94 #ffffa5 #d6acff #ff92df #a4ffff #ffffff',
  'github-dark': '#484f58 #ff7b72 #3fb950 #d29922 #58a6ff #bc8cff #39c5cf #b1bac4 #6e7681 #ffa198 #56d364 #e3b341 #79c0ff #d2a8ff #56d4dd #ffffff',
};

function namedColours(keys, row) {
  const colours = row.split(' ');
  return Object.fromEntries(keys.map((key, i) => [key, colours[i]]));
}

export const THEMES = THEME_INFO.map(([id, name, kind]) =>
  Object.freeze({
    id,
    name,
    kind,
    ui: Object.freeze(namedColours(UI_KEYS, UI_COLOURS[id])),
    term: Object.freeze(namedColours(TERM_KEYS, TERM_COLOURS[id])),
  }),
);

export const DEFAULT_THEME = 'zureve-dark';
export const SYSTEM_THEME = 'system';

export function resolveTheme(setting, systemPrefersDark) {
  const id = setting === SYSTEM_THEME ? (systemPrefersDark ? 'zureve-dark' : 'zureve-light') : setting;
  return THEMES.find((theme) => theme.id === id) ?? THEMES.find((theme) => theme.id === DEFAULT_THEME);
}

export function themeVars(theme) {
  const { ui, term } = theme;
  return {
    '--bg': ui.bg,
    '--side': ui.side,
    '--panel': ui.panel,
    '--panel2': ui.panel2,
    '--line': ui.line,
    '--text': ui.text,
    '--strong': ui.strong,
    '--muted': ui.muted,
    '--faint': ui.faint,
    '--accent': ui.accent,
    '--accent-ink': ui.accentInk,
    '--wire': ui.wire,
    '--st-working': ui.working,
    '--st-needs': ui.needs,
    '--st-done': ui.done,
    '--st-starting': ui.starting,
    '--on-status': ui.onStatus,
    '--t-red': term.red,
    '--t-green': term.green,
    '--c1': term.blue,
    '--c2': term.green,
    '--c3': term.yellow,
    '--c4': term.magenta,
    '--c5': term.red,
    '--c6': term.cyan,
    '--c7': term.brightMagenta,
    '--c8': term.brightGreen,
  };
}

// Each channel weighted: w of the first colour, 1 - w of the second.
function mixColours(a, b, w) {
  const channel = (hex, i) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  let out = '#';
  for (let i = 0; i < 3; i++) {
    const value = Math.round(channel(a, i) * w + channel(b, i) * (1 - w));
    out += value.toString(16).padStart(2, '0');
  }
  return out;
}

// Programs in a console choose colours of their own that no palette reaches (Claude Code's dark
// theme draws white and grey in 24-bit and 256 colours): the terminal lifts every colour it draws
// to this contrast against the background.
export const TERMINAL_MIN_CONTRAST = 3;

export function terminalTheme(theme) {
  const { ui, term } = theme;
  return {
    background: ui.bg,
    foreground: ui.text,
    cursor: ui.text,
    cursorAccent: ui.bg,
    selectionBackground: mixColours(ui.accent, ui.bg, 0.35),
    ...term,
  };
}
