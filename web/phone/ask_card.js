// The card of a pending ask under the chat, or the keys card while a session needs the user.
import { CUT_TEXT, VIEW_ONLY, answersAtOnce, answersFrom, askButtons, questionsOf, toggleChoice } from './ask_model.js';
import { dot, h, safeHtml } from './dom.js';

const MESSAGE_MAX = 2000;

// One card per ask id; its choices and form live as long as the session page.
export function askCard(app, sessionId) {
  let askId = null;
  let busy = false;
  let error = '';
  let chosen = new Map();
  let form = null; // 'deny' (permission: No) or 'keep' (plan: Keep planning)
  let message = '';
  const box = h('div');
  let signature = '';

  const consoleLink = (text) => h('a', { href: `#/s/${encodeURIComponent(sessionId)}/console`, text });
  const cutWarning = () => h('p', { class: 'note' }, CUT_TEXT, consoleLink('Read it in the console'), ', or answer on the computer.');

  async function send(how, extra = {}) {
    busy = true;
    error = '';
    draw(true);
    const id = askId;
    try {
      await app.call('answer', { id, how, ...extra });
      app.asks = app.asks.filter((ask) => ask.id !== id);
      busy = false;
      app.render();
    } catch (failure) {
      busy = false;
      error = failure.message;
      draw(true);
    }
  }

  function refusalForm(prompt, buttonText) {
    const field = h('input', {
      class: 'ask-message',
      maxLength: MESSAGE_MAX,
      placeholder: prompt,
      'aria-label': prompt,
      value: message,
      oninput: () => (message = field.value),
    });
    return h(
      'form',
      {
        class: 'compose-row',
        onsubmit: (event) => {
          event.preventDefault();
          send('deny', { message: field.value });
        },
      },
      field,
      h('button', { class: 'btn', type: 'submit', disabled: busy, text: buttonText }),
    );
  }

  function questionBody(ask, canAnswer) {
    const nodes = [];
    const once = answersAtOnce(ask);
    for (const question of questionsOf(ask)) {
      nodes.push(h('p', { class: 'question', text: question.question }));
      for (const option of question.options ?? []) {
        const content = [h('span', { text: option.label }), option.description ? h('small', { text: option.description }) : null];
        if (!canAnswer) {
          nodes.push(h('div', { class: 'option' }, content));
          continue;
        }
        const on = (chosen.get(question.question) ?? []).includes(option.label);
        nodes.push(
          h('button', {
            type: 'button',
            class: `btn option${on ? ' on' : ''}`,
            disabled: busy,
            'aria-pressed': String(on),
            onclick: () => {
              if (once) return send('pick', { answers: { [question.question]: option.label } });
              chosen = toggleChoice(chosen, question, option.label);
              draw(true);
            },
          }, content),
        );
      }
    }
    if (canAnswer && !once) {
      nodes.push(
        h('button', {
          type: 'button',
          class: 'btn primary',
          disabled: busy,
          text: 'Send the answer',
          onclick: () => {
            const picked = answersFrom(ask, chosen);
            if (picked.error) {
              error = picked.error;
              draw(true);
            } else send('pick', { answers: picked.answers });
          },
        }),
      );
    }
    if (canAnswer) nodes.push(h('p', { class: 'note' }, 'For another answer, ', consoleLink('type it in the console.')));
    return nodes;
  }

  function askBody(ask) {
    const level = app.level();
    const buttons = askButtons(ask, level);
    const nodes = [h('h3', {}, dot('needs'), h('span', { text: ask.title || 'Claude asks' }))];
    if (ask.kind === 'question') {
      if (ask.cut) nodes.push(cutWarning());
      else nodes.push(...questionBody(ask, level !== 'view'));
    } else if (ask.kind === 'plan') {
      if (ask.html) nodes.push(safeHtml(ask.html, 'rich plan'));
      if (ask.cut) nodes.push(cutWarning());
      const row = [];
      if (buttons.includes('approve'))
        row.push(h('button', { type: 'button', class: 'btn primary', disabled: busy, text: 'Approve', onclick: () => send('allow') }));
      if (buttons.includes('keep'))
        row.push(h('button', { type: 'button', class: 'btn', disabled: busy, text: 'Keep planning', onclick: () => ((form = 'keep'), draw(true)) }));
      if (row.length) nodes.push(h('div', { class: 'buttons' }, row));
      if (form === 'keep' && buttons.includes('keep')) nodes.push(refusalForm('What should change in the plan?', 'Send'));
    } else {
      if (ask.detail) nodes.push(h('pre', { class: 'detail', text: ask.detail }));
      if (ask.cut) nodes.push(cutWarning());
      const row = [];
      if (buttons.includes('allow'))
        row.push(h('button', { type: 'button', class: 'btn primary', disabled: busy, text: 'Allow', onclick: () => send('allow') }));
      if (buttons.includes('always'))
        row.push(h('button', { type: 'button', class: 'btn', disabled: busy, text: 'Always allow', title: 'Allow, and do not ask again for this', onclick: () => send('always') }));
      if (buttons.includes('no'))
        row.push(h('button', { type: 'button', class: 'btn danger', disabled: busy, text: 'No', onclick: () => ((form = 'deny'), draw(true)) }));
      if (row.length) nodes.push(h('div', { class: 'buttons' }, row));
      if (form === 'deny' && buttons.includes('no')) nodes.push(refusalForm('Tell Claude what to do instead (optional)', 'Refuse'));
      if (buttons.includes('always') && ask.rule)
        nodes.push(h('p', { class: 'note' }, 'Always allow, from now on: ', h('code', { text: ask.rule }), '.'));
      if (!ask.cut && level !== 'view')
        nodes.push(h('p', { class: 'note', text: 'The console on the computer shows the same question; whichever answers first counts.' }));
    }
    if (level === 'view') nodes.push(h('p', { class: 'note view-only', text: VIEW_ONLY }));
    if (error) nodes.push(h('p', { class: 'error', text: error }));
    return h('div', { class: 'card ask', 'data-ask': String(ask.id) }, nodes);
  }

  function keysBody(row) {
    const level = app.level();
    const nodes = [
      h('h3', {}, dot('needs'), h('span', { text: 'Claude is waiting for you' })),
      h('p', { text: row.ask || row.msg || 'It needs your input.' }),
    ];
    if (level === 'view') nodes.push(h('p', { class: 'note view-only', text: VIEW_ONLY }));
    else if (row.running)
      nodes.push(
        h(
          'p',
          { class: 'note' },
          'Answer with the keys below, as in the console: 1 is yes, Esc cancels. ',
          h('a', { href: `#/s/${encodeURIComponent(sessionId)}/console`, text: 'The console shows every choice.' }),
        ),
      );
    else nodes.push(h('p', { class: 'note', text: 'This session is not running in Tallowbrook on the computer.' }));
    return h('div', { class: 'card waiting' }, nodes);
  }

  function draw(force = false) {
    const ask = app.asks.find((a) => a.session === sessionId) ?? null;
    const row = app.rows.find((r) => r.id === sessionId);
    if ((ask?.id ?? null) !== askId) {
      askId = ask?.id ?? null;
      busy = false;
      error = '';
      chosen = new Map();
      form = null;
      message = '';
    }
    const next = JSON.stringify([ask, row?.status, row?.ask, row?.msg, row?.running, app.level()]);
    if (!force && next === signature) return box;
    signature = next;
    if (ask) box.replaceChildren(askBody(ask));
    else if (row?.status === 'needs') box.replaceChildren(keysBody(row));
    else box.replaceChildren();
    return box;
  }

  return { draw };
}
