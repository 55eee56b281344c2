import { test } from 'node:test';
import assert from 'node:assert/strict';
import { THEMES, DEFAULT_THEME, SYSTEM_THEME, resolveTheme, themeVars, terminalTheme } from '../../../web/shared/model.js';

const HEX = /^#[0-9a-f]{6}$/;

test('ten themes in the fixed order, each with 17 interface and 16 terminal colours', () => {
  assert.deepEqual(
    THEMES.map((t) => t.id),
    ['zureve-dark', 'zureve-light', 'zureve-cb', 'zureve-hc', 'catppuccin-mocha', 'tokyo-night', 'gruvbox-dark', 'one-dark', 'dracula', 'github-dark'],
  );
  for (const theme of THEMES) {
    assert.equal(Object.keys(theme.ui).length, 17, theme.id);
    assert.equal(Object.keys(theme.term).length, 16, theme.id);
    for (const [key, colour] of [...Object.entries(theme.ui), ...Object.entries(theme.term)]) {
      assert.match(colour, HEX, `${theme.id}.${key}`);
    }
  }
  assert.deepEqual(THEMES.filter((t) => t.kind === 'light').map((t) => t.id), ['zureve-light']);
});

test('resolveTheme: unknown ids fall back to the default, "system" follows the preference', () => {
  assert.equal(DEFAULT_THEME, 'zureve-dark');
  for (const setting of ['no-such-theme', undefined, '', null]) {
    const theme = resolveTheme(setting, false);
    assert.equal(theme.id, 'zureve-dark');
    assert.equal(theme.name, 'Zureve dark');
  }
  assert.equal(resolveTheme(SYSTEM_THEME, true).id, 'zureve-dark');
  assert.equal(resolveTheme(SYSTEM_THEME, false).id, 'zureve-light');
  assert.equal(resolveTheme('dracula', false).name, 'Dracula');
});

test('themeVars maps interface, status and chart colours to their variables', () => {
  const theme = resolveTheme('gruvbox-dark');
  const vars = themeVars(theme);
  assert.equal(Object.keys(vars).length, 27);
  assert.equal(vars['--bg'], '#282828');
  assert.equal(vars['--accent-ink'], '#1d2021');
  assert.equal(vars['--st-needs'], '#fb4934');
  assert.equal(vars['--on-status'], '#1d2021');
  assert.equal(vars['--t-green'], '#98971a');
  assert.equal(vars['--c1'], theme.term.blue);
  assert.equal(vars['--c7'], theme.term.brightMagenta);
  assert.equal(vars['--c8'], theme.term.brightGreen);
});

test('terminalTheme mixes 35 % of the accent into the background for the selection', () => {
  const palette = terminalTheme(resolveTheme('zureve-dark'));
  // #5fc9a8 over #101519: round(95*.35+16*.65)=44, round(201*.35+21*.65)=84, round(168*.35+25*.65)=75
  assert.equal(palette.selectionBackground, '#2c544b');
  assert.equal(palette.background, '#101519');
  assert.equal(palette.cursorAccent, '#101519');
  assert.equal(palette.foreground, '#d6dce2');
  assert.equal(palette.cursor, '#d6dce2');
  assert.equal(palette.brightWhite, '#ffffff');
  assert.equal(Object.keys(palette).length, 21);
});

// The window shows a theme's background before its page has loaded; the program keeps its own
// copy of those colours and kinds, which must follow this table.
test('the program paints each theme background the pages use', async () => {
  const { readFileSync } = await import('node:fs');
  const source = readFileSync(new URL('../../../src/app/window_look.cpp', import.meta.url), 'utf8');
  const painted = Object.fromEntries(
    [...source.matchAll(/ThemeBackground\{"([a-z-]+)", "(#[0-9a-f]{6})", "(dark|light)"\}/g)].map((m) => [m[1], `${m[2]} ${m[3]}`]),
  );
  assert.deepEqual(painted, Object.fromEntries(THEMES.map((theme) => [theme.id, `${theme.ui.bg} ${theme.kind}`])));
});
