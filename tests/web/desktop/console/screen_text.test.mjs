import { test } from 'node:test';
import assert from 'node:assert/strict';
import { modeFromScreen } from '../../../../web/desktop/console/screen_mode.js';
import { quoteBlock, appendQuote, pasteData, droppedPathsText, pillPosition } from '../../../../web/desktop/console/quote.js';

const screen = (...bottom) => [...Array(20).fill(''), ...bottom, '', ''];

test('the footer line decides the permission mode', () => {
  const cases = [
    ['  ⏵⏵ accept edits on (shift+tab to cycle)', 'acceptEdits'],
    ['  ⏸ plan mode on (shift+tab to cycle)', 'plan'],
    ['  ⏵⏵ auto mode on', 'auto'],
    ['  ⏵⏵ bypass permissions ON', 'bypassPermissions'],
    ["  ⏵⏵ don't ask on", 'dontAsk'],
    ['  ⏵⏵ dont ask on', 'dontAsk'],
    ['  ⏸ manual mode on · ? for shortcuts', 'default'],
    ['  ⏵⏵ something new on', null],
    ['  ? for shortcuts', 'default'],
    ['  nothing here', null],
  ];
  for (const [line, mode] of cases) assert.equal(modeFromScreen(screen('> ', line)), mode, line);
});

test('the lowest mode line wins, and only the last eight lines count', () => {
  assert.equal(modeFromScreen(screen('⏸ plan mode on', '? for shortcuts', '⏵⏵ accept edits on')), 'acceptEdits');
  assert.equal(modeFromScreen(screen('⏵⏵ accept edits on', '? for shortcuts')), 'acceptEdits');
  const far = screen('⏵⏵ accept edits on', ...Array(8).fill('output'));
  assert.equal(modeFromScreen(far), null);
  assert.equal(modeFromScreen(Array(24).fill('')), null);
});

test('quoting three lines a, empty, b into an empty draft', () => {
  assert.equal(appendQuote('', 'a\n\nb\n'), '> a\n> \n> b\n');
});

test('quoting drops carriage returns, trailing blanks and empty edge lines, after one empty line', () => {
  assert.equal(quoteBlock('\r\n\n  x  \r\ny\t\n\n'), '>   x\n> y\n');
  assert.equal(appendQuote('Look:  \n\n\n', 'x'), 'Look:\n\n> x\n');
  assert.equal(appendQuote('keep', ' \n \n'), 'keep');
});

test('a paste holds no carriage return; bracketed paste wraps it', () => {
  assert.equal(pasteData('one\r\ntwo\rthree\n', false), 'one\ntwo\nthree\n');
  assert.equal(pasteData('a\nb', true), '\u001b[200~a\nb\u001b[201~');
  assert.equal(pasteData('x\u001b[201~y', true), '\u001b[200~xy\u001b[201~');
});

test('dropped paths are quoted when they hold white space', () => {
  assert.equal(droppedPathsText(['/a/b.txt', '/my docs/c.png']), '/a/b.txt "/my docs/c.png"');
});

test('the quote button sits above the selection, else below it, inside the area', () => {
  const area = { left: 100, top: 50, right: 900, bottom: 600 };
  const pill = { width: 120, height: 26 };
  assert.deepEqual(pillPosition(area, null, pill), { left: 900 - 14 - 120, top: 58 });
  assert.deepEqual(pillPosition(area, { x: 300, top: 200, bottom: 218 }, pill), { left: 300, top: 168 });
  assert.deepEqual(pillPosition(area, { x: 300, top: 70, bottom: 88 }, pill), { left: 300, top: 94 });
  // A selection reaching to the bottom: below it, but no lower than 6 px above the area's end.
  assert.equal(pillPosition(area, { x: 300, top: 60, bottom: 590 }, pill).top, 600 - 6 - 26);
  assert.equal(pillPosition(area, { x: 50, top: 300, bottom: 318 }, pill).left, 106);
  assert.equal(pillPosition(area, { x: 890, top: 300, bottom: 318 }, pill).left, 900 - 6 - 120);
});
