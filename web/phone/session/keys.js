// The key rows under the message box and the console, with the lines that say what a key did.
import { h } from '../dom.js';

const KEY = {
  esc: { label: 'Esc', key: 'esc', tip: 'Cancel a question' },
  stop: { label: 'Stop', key: 'esc', tip: 'Interrupt Claude' },
  mode: { label: 'Mode', key: 'shift+tab', tip: 'Change the permission mode' },
  one: { label: '1', key: '1', tip: 'The first choice' },
  two: { label: '2', key: '2', tip: 'The second choice' },
  three: { label: '3', key: '3', tip: 'The third choice' },
  up: { label: '↑', key: 'up', tip: 'up' },
  down: { label: '↓', key: 'down', tip: 'down' },
  enter: { label: 'Enter', key: 'enter', tip: 'enter' },
  tab: { label: 'Tab', key: 'tab', tip: 'tab' },
  ctrlc: { label: 'Ctrl+C', key: 'ctrl+c', tip: 'ctrl+c' },
};

const FLASH_MS = 4000;

const ROWS = {
  chat: [['esc', 'stop', 'mode', 'one', 'two'], ['three', 'up', 'down', 'enter', 'tab', 'ctrlc']],
  console: [['esc', 'tab', 'up', 'down', 'enter'], ['one', 'two', 'three', 'mode', 'ctrlc']],
};

export function pressedText(name) {
  if (name === 'mode') return 'Mode pressed: the session moves to the next permission mode (shown above in a moment).';
  if (name === 'stop') return 'Stop pressed: Claude is interrupted.';
  return `${KEY[name].label} pressed in the console on the computer.`;
}

export function keyRow(app, session, tab, flash, fail) {
  let second = false;
  const buttons = [];
  const button = (name) => {
    const key = KEY[name];
    const node = h('button', {
      type: 'button',
      class: 'btn small key',
      text: key.label,
      title: key.tip,
      'aria-label': key.tip,
      onclick: async () => {
        try {
          await app.call('key', { session, key: key.key });
          fail('');
          flash(pressedText(name));
        } catch (error) {
          fail(error.message);
        }
      },
    });
    buttons.push(node);
    return node;
  };
  const [firstNames, secondNames] = ROWS[tab];
  const firstRow = h('div', { class: 'keys' }, firstNames.map(button));
  const moreButton = h('button', {
    type: 'button',
    class: 'btn small key',
    text: '…',
    title: 'More keys',
    'aria-label': 'More keys',
    onclick: () => {
      second = !second;
      secondRow.hidden = !second;
    },
  });
  firstRow.append(moreButton);
  const secondRow = h('div', { class: 'keys', hidden: true }, secondNames.map(button));
  return {
    node: h('div', { class: 'key-rows' }, firstRow, secondRow),
    draw() {
      for (const node of buttons) node.disabled = !app.isOn();
    },
  };
}

// The key rows with the line that tells what a key did (for 4 s) and the line of what failed, as
// both compose areas show them; `fail` shows a failure of the area's own.
export function keyArea(app, session, tab) {
  const flash = h('div', { class: 'flash', role: 'status' });
  const failure = h('p', { class: 'error', role: 'alert' });
  let timer = null;
  const said = (text) => {
    flash.textContent = text;
    clearTimeout(timer);
    timer = setTimeout(() => (flash.textContent = ''), FLASH_MS);
  };
  const fail = (text) => (failure.textContent = text);
  const keys = keyRow(app, session, tab, said, fail);
  return { keys, flash, failure, fail };
}
