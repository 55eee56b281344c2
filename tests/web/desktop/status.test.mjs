import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenStep, statusStep, permissionText, firstLine } from '../../../web/desktop/core/status.js';

const ev = (hook_event_name, fields = {}) => ({ hook_event_name, ...fields });

// [what, status before, event, in view, expected fields of the step]
const TABLE = [
  ['SessionStart wakes a starting session', 'starting', ev('SessionStart'), false, { status: 'idle', text: '' }],
  ['SessionStart wakes an exited session', 'exited', ev('SessionStart'), false, { status: 'idle', text: '' }],
  ['SessionStart wakes a suspended session', 'suspended', ev('SessionStart'), false, { status: 'idle', text: '' }],
  ['SessionStart leaves a working session', 'working', ev('SessionStart'), false, { status: null, text: null }],
  ['a prompt starts work', 'idle', ev('UserPromptSubmit', { prompt: 'fix it\nplease' }), false,
    { status: 'working', text: 'you: fix it', prompt: 'fix it', transcript: true, unread: false, notify: null }],
  ['a tool call names the tool', 'needs', ev('PreToolUse', { tool_name: 'Bash' }), false, { status: 'working', text: 'running Bash' }],
  ['a tool result without a name keeps the text', 'idle', ev('PostToolUse'), false, { status: 'working', text: null }],
  ['a permission request out of view', 'working', ev('PermissionRequest', { tool_name: 'Bash' }), false,
    { status: 'needs', text: 'Claude needs your permission to use Bash', unread: true, notify: 'needs' }],
  ['a permission request in view', 'working', ev('PermissionRequest', { tool_name: 'Bash' }), true,
    { status: 'needs', text: 'Claude needs your permission to use Bash', unread: false, notify: null }],
  ['a question', 'working', ev('PermissionRequest', { tool_name: 'AskUserQuestion' }), false, { status: 'needs', text: 'Claude has a question for you' }],
  ['a plan', 'working', ev('PermissionRequest', { tool_name: 'ExitPlanMode' }), false, { status: 'needs', text: 'Claude has a plan for you to review' }],
  ['a request without a tool', 'working', ev('PermissionRequest'), false, { status: 'needs', text: 'needs your input' }],
  ['a second request while waiting changes nothing', 'needs', ev('PermissionRequest', { tool_name: 'Write' }), false,
    { status: null, text: null, unread: false, notify: null }],
  ['idle_prompt ends work quietly', 'working', ev('Notification', { notification_type: 'idle_prompt', message: 'x' }), false,
    { status: 'done', text: null, unread: false, notify: null }],
  ['idle_prompt on a ready session does nothing', 'idle', ev('Notification', { notification_type: 'idle_prompt' }), false,
    { status: null, text: null, unread: false, notify: null }],
  ['"waiting for your input" in any case is idle', 'working', ev('Notification', { message: 'Claude is WAITING for your input' }), false,
    { status: 'done', unread: false }],
  ['another notice while waiting only updates the text', 'needs', ev('Notification', { message: 'Allow Bash?\nmore' }), false,
    { status: null, text: 'Allow Bash?', unread: false, notify: null }],
  ['an empty notice while waiting keeps the text', 'needs', ev('Notification', { message: '' }), false, { status: null, text: null }],
  ['a notice asks for the user', 'working', ev('Notification', { message: 'Claude needs your permission' }), false,
    { status: 'needs', text: 'Claude needs your permission', unread: true, notify: 'needs' }],
  ['a notice without a message', 'idle', ev('Notification'), true, { status: 'needs', text: 'needs your input', unread: false, notify: null }],
  ['Stop in view is ready', 'working', ev('Stop'), true, { status: 'idle', text: 'finished', unread: false, notify: null }],
  ['Stop out of view is done', 'working', ev('Stop'), false, { status: 'done', text: 'finished', unread: true, notify: 'done' }],
  ['SessionEnd', 'needs', ev('SessionEnd'), false, { status: 'exited', text: 'session ended' }],
  ['unknown events do nothing', 'working', ev('SubagentStop'), false, { status: null, text: null, unread: false, notify: null }],
];

test('statusStep follows the status table', () => {
  for (const [what, status, event, inView, expected] of TABLE) {
    const step = statusStep({ status }, event, inView);
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(step[key], value, `${what}: ${key}`);
  }
});

test('a question gone from the screen settles a waiting session, and nothing else', () => {
  // [status, screen before, screen now, new status]
  const cases = [
    ['needs', 'question', 'input', 'idle'],
    ['needs', 'question', 'working', 'working'],
    ['needs', 'input', 'input', null],
    ['needs', null, 'input', null],
    ['needs', 'working', 'input', null],
    ['working', 'question', 'input', null],
    ['done', 'question', 'input', null],
  ];
  for (const [status, from, to, expected] of cases) {
    const step = screenStep({ status }, from, to);
    assert.equal(step.status, expected, `${status}: ${from} -> ${to}`);
    if (expected) assert.deepEqual([step.text, step.unread, step.notify], ['', false, null]);
  }
});

test('a 200-character prompt becomes "you: " with 139 characters and an ellipsis', () => {
  const prompt = 'a'.repeat(200);
  const step = statusStep({ status: 'idle' }, ev('UserPromptSubmit', { prompt }), false);
  assert.equal(step.text, `you: ${'a'.repeat(139)}…`);
  assert.equal(step.prompt, `${'a'.repeat(139)}…`);
  assert.equal([...firstLine('😀'.repeat(141))].length, 140, 'cut by characters, not code units');
  assert.equal(firstLine('  exactly\r\nsecond'), 'exactly');
});

test('permission texts name what the tool wants', () => {
  const cases = [
    ['Bash', { command: '\n  npm test  \nmore' }, 'wants to run: npm test'],
    ['NotebookEdit', { notebook_path: '/a/n.ipynb' }, 'wants to edit: /a/n.ipynb'],
    ['Write', { file_path: '/a/b.txt' }, 'wants to write: /a/b.txt'],
    ['WebSearch', { query: 'x' }, 'wants to search: x'],
    ['AskUserQuestion', { questions: [{ question: 'Which one?' }] }, 'asks: Which one?'],
    ['AskUserQuestion', {}, 'has a question for you'],
    ['mcp__github__create_issue', {}, 'wants to use github / create_issue'],
    ['', {}, ''],
  ];
  for (const [tool, input, text] of cases) assert.equal(permissionText(tool, input), text, tool);
  assert.equal(permissionText('Bash', { command: 'x'.repeat(130) }), `wants to run: ${'x'.repeat(119)}…`);
});
