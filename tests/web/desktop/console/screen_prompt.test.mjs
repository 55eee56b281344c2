import { test } from 'node:test';
import assert from 'node:assert/strict';
import { promptFromScreen } from '../../../../web/desktop/console/screen_prompt.js';

// Claude Code 2.1.328's screens in manual and accept-edits mode, as its console showed them.
const RULE = '─'.repeat(119);
const HEAD = [' ▐▛███▛█   Claude Code v2.1.328', '▝▜██████▀  Opus 5.5 · API Usage Billing', ' ▝▝   ▝▝   ~/proj'];
const screen = (...rows) => [...HEAD, ...rows, ...Array(12).fill('')];

const WAITING = screen(RULE, '❯  ', RULE, '  ⏸ manual mode on');
const ASKING = screen(
  '❯ write a.txt',
  '● Write(a.txt)',
  RULE,
  ' Create file',
  ' a.txt',
  '╌'.repeat(119),
  '  1 hello',
  '╌'.repeat(119),
  ' Do you want to create a.txt?',
  ' ❯ 1. Yes',
  '   2. Yes, and switch to accept edits (auto-approve file edits and common file commands) for this session (shift+tab)',
  '   3. No',
  ' Esc to cancel · Tab to amend',
);
const REFUSED = screen(
  '❯ write a.txt',
  '● Write(a.txt)',
  '  ⎿  Rejected write to a.txt',
  '      1 hello',
  RULE,
  '❯  ',
  RULE,
  '  ⏸ manual mode on · ? for shortcuts · ← for agents',
);
const ASKING_TO_RUN = screen(
  '❯ count files',
  '● Counting the files',
  '  ⎿  $ python3 -c "print(1)"',
  RULE,
  ' Bash command',
  ' Tip: auto mode handles these prompts for you — choose "switch to auto mode" below',
  ' Count the files',
  '╌'.repeat(119),
  ' python3 -c "print(1)"',
  '╌'.repeat(119),
  ' This command requires approval',
  ' Do you want to proceed?',
  ' ❯ 1. Yes',
  '   2. Yes, and don’t ask again for: python3 *',
  '   3. Yes, and switch to auto mode · auto mode handles these prompts for you',
  '   4. No',
  ' Esc to cancel · Tab to amend',
);
const INTERRUPTED = screen(
  '❯ count files',
  '  Did not run 1 call ',
  '  ⎿  $ python3 -c "print(1)"',
  '  ⎿  Interrupted · What should Claude do instead?',
  RULE,
  '❯  ',
  RULE,
  '  ⏵⏵ accept edits on (shift+tab to cycle) · ← for agents',
);
const WORKING = screen('❯ slow please', '✢ Thinking… ', '  ⎿  Tip: Start small', RULE, '❯  ', RULE, '  ⏸ manual mode on · esc to interrupt');

test('the screen tells a question from the input line, waiting or working', () => {
  const cases = [
    ['the input line at the start', WAITING, 'input'],
    ['a permission question', ASKING, 'question'],
    ['the input line after Esc', REFUSED, 'input'],
    ['a command question', ASKING_TO_RUN, 'question'],
    ['the input line after Esc on a command', INTERRUPTED, 'input'],
    ['the input line while Claude works', WORKING, 'working'],
    ['an older footer', screen('✻ Thinking… (esc to interrupt)', RULE, '> ', RULE, '  ? for shortcuts'), 'working'],
    ['text typed on the input line', screen(RULE, '❯ fix the tests', RULE, '  ⏸ manual mode on'), 'input'],
    ['output with no input line', screen('❯ write a.txt', '● Write(a.txt)', '  ⎿  Wrote 1 lines'), null],
    ['an empty screen', Array(40).fill(''), null],
  ];
  for (const [what, lines, expected] of cases) assert.equal(promptFromScreen(lines), expected, what);
});

test('choices that scrolled up above the input line are not a question', () => {
  assert.equal(promptFromScreen([...ASKING.filter(Boolean), RULE, '❯  ', RULE, '  ⏸ manual mode on']), 'input');
  // Words of the conversation are no footer: "esc to interrupt" far above the input line is output.
  assert.equal(promptFromScreen(screen('press esc to interrupt it', 'a', 'b', 'c', RULE, '❯  ', RULE, '  ? for shortcuts')), 'input');
});
