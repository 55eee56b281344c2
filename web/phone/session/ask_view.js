// The ask card and the keys card as elements. A card is drawn from `card`: { ask, level, state (the
// AskState), sessionId, actions }, where actions holds what taps do: send(how, extra),
// option(ask, question, label), submit(ask), openForm(name), typed(text).
import { dot, h, safeHtml } from '../dom.js';
import { BUTTON_FACES, CUT_TEXT, VIEW_ONLY, answersAtOnce, askButtons, openForm, questionsOf, waitingNote } from './ask_model.js';

const MESSAGE_MAX = 2000;
const SAME_QUESTION = 'The console on the computer shows the same question; whichever answers first counts.';

const consoleLink = (sessionId, text) => h('a', { href: `#/s/${encodeURIComponent(sessionId)}/console`, text });
const note = (...content) => h('p', { class: 'note' }, content);

function cutWarning({ sessionId }) {
  return note(CUT_TEXT, consoleLink(sessionId, 'Read it in the console'), ', or answer on the computer.');
}

function refusalForm(form, { state, actions }) {
  const field = h('input', {
    class: 'ask-message',
    maxLength: MESSAGE_MAX,
    placeholder: form.prompt,
    'aria-label': form.prompt,
    value: state.message,
    oninput: () => actions.typed(field.value),
  });
  const onsubmit = (event) => {
    event.preventDefault();
    actions.send('deny', { message: field.value });
  };
  return h('form', { class: 'compose-row', onsubmit }, field, h('button', { class: 'btn', type: 'submit', disabled: state.busy, text: form.send }));
}

function faceButton(name, { state, actions }) {
  const face = BUTTON_FACES[name];
  const onclick = face.send ? () => actions.send(face.send) : () => actions.openForm(face.form);
  return h('button', { type: 'button', class: face.cls, disabled: state.busy, text: face.text, title: face.title, onclick });
}

// The row of buttons of a plan or a permission, and the refusal form when it is open.
function buttonsAndForm(buttons, card) {
  const row = buttons.map((name) => faceButton(name, card));
  const form = openForm(card.state, buttons);
  return [row.length ? h('div', { class: 'buttons' }, row) : null, form ? refusalForm(form, card) : null];
}

function optionNode(question, option, canAnswer, { ask, state, actions }) {
  const content = [h('span', { text: option.label }), option.description ? h('small', { text: option.description }) : null];
  if (!canAnswer) return h('div', { class: 'option' }, content);
  const on = state.isChosen(question, option.label);
  const onclick = () => actions.option(ask, question, option.label);
  return h('button', { type: 'button', class: `btn option${on ? ' on' : ''}`, disabled: state.busy, 'aria-pressed': String(on), onclick }, content);
}

function questionBody(card) {
  const { ask, state, actions } = card;
  const canAnswer = card.level !== 'view';
  const nodes = [];
  for (const question of questionsOf(ask)) {
    nodes.push(h('p', { class: 'question', text: question.question }));
    for (const option of question.options ?? []) nodes.push(optionNode(question, option, canAnswer, card));
  }
  if (!canAnswer) return nodes;
  if (!answersAtOnce(ask)) {
    const onclick = () => actions.submit(ask);
    nodes.push(h('button', { type: 'button', class: 'btn primary', disabled: state.busy, text: 'Send the answer', onclick }));
  }
  nodes.push(note('For another answer, ', consoleLink(card.sessionId, 'type it in the console.')));
  return nodes;
}

function planBody(buttons, card) {
  const { ask } = card;
  return [ask.html ? safeHtml(ask.html, 'rich plan') : null, ask.cut ? cutWarning(card) : null, ...buttonsAndForm(buttons, card)];
}

function permissionBody(buttons, card) {
  const { ask } = card;
  const rule = buttons.includes('always') && ask.rule ? note('Always allow, from now on: ', h('code', { text: ask.rule }), '.') : null;
  return [
    ask.detail ? h('pre', { class: 'detail', text: ask.detail }) : null,
    ask.cut ? cutWarning(card) : null,
    ...buttonsAndForm(buttons, card),
    rule,
    !ask.cut && card.level !== 'view' ? h('p', { class: 'note', text: SAME_QUESTION }) : null,
  ];
}

function kindBody(card) {
  const { ask } = card;
  if (ask.kind === 'question') return ask.cut ? [cutWarning(card)] : questionBody(card);
  const buttons = askButtons(ask, card.level);
  return ask.kind === 'plan' ? planBody(buttons, card) : permissionBody(buttons, card);
}

export function askNode(card) {
  return h(
    'div',
    { class: 'card ask', 'data-ask': String(card.ask.id) },
    h('h3', {}, dot('needs'), h('span', { text: card.ask.title || 'Claude asks' })),
    kindBody(card),
    card.level === 'view' ? h('p', { class: 'note view-only', text: VIEW_ONLY }) : null,
    card.state.error ? h('p', { class: 'error', text: card.state.error }) : null,
  );
}

const WAITING_NOTES = {
  view: () => h('p', { class: 'note view-only', text: VIEW_ONLY }),
  keys: (sessionId) => note('Answer with the keys below, as in the console: 1 is yes, Esc cancels. ', consoleLink(sessionId, 'The console shows every choice.')),
  'not running': () => h('p', { class: 'note', text: 'This session is not running in Tallowbrook on the computer.' }),
};

export function waitingNode(row, level, sessionId) {
  return h(
    'div',
    { class: 'card waiting' },
    h('h3', {}, dot('needs'), h('span', { text: 'Claude is waiting for you' })),
    h('p', { text: row.ask || row.msg || 'It needs your input.' }),
    WAITING_NOTES[waitingNote(level, row.running)](sessionId),
  );
}
