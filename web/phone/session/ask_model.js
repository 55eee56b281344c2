// What the ask card offers and what it sends. No DOM here.

export const VIEW_ONLY = 'This phone may only look. Answer it on the computer.';
export const CUT_TEXT = 'This is longer than a phone is shown, so it cannot be allowed from here. ';
export const CHOOSE_EACH = 'Choose an answer for each question.';

// The buttons of a card: none for a view phone; nothing to allow for a cut ask.
export function askButtons(ask, level) {
  if (level === 'view') return [];
  const cut = Boolean(ask.cut);
  if (ask.kind === 'question') return cut ? [] : ['options'];
  if (ask.kind === 'plan') return cut ? ['keep'] : ['approve', 'keep'];
  const buttons = cut ? [] : ['allow'];
  if (ask.always && !cut) buttons.push('always');
  buttons.push('no');
  return buttons;
}

export function questionsOf(ask) {
  return Array.isArray(ask.questions) ? ask.questions : [];
}

// A single question without several choices answers at its first tap.
export function answersAtOnce(ask) {
  const questions = questionsOf(ask);
  return questions.length === 1 && !questions[0].multiSelect;
}

// Taps on one option: one per question, several when multiSelect.
export function toggleChoice(chosen, question, label) {
  const now = chosen.get(question.question) ?? [];
  let next;
  if (question.multiSelect) next = now.includes(label) ? now.filter((l) => l !== label) : [...now, label];
  else next = [label];
  const copy = new Map(chosen);
  copy.set(question.question, next);
  return copy;
}

// The answers to send, or the error text when a question has none.
export function answersFrom(ask, chosen) {
  const answers = {};
  for (const question of questionsOf(ask)) {
    const labels = chosen.get(question.question) ?? [];
    if (labels.length === 0) return { error: CHOOSE_EACH };
    answers[question.question] = labels.join(', ');
  }
  return { answers };
}

export function firstAskOf(asks, session) {
  return (asks ?? []).find((ask) => ask.session === session) ?? null;
}

// The buttons' faces and what each does: sends an answer, or opens the form of a refusal.
export const BUTTON_FACES = Object.freeze({
  approve: { text: 'Approve', cls: 'btn primary', send: 'allow' },
  keep: { text: 'Keep planning', cls: 'btn', form: 'keep' },
  allow: { text: 'Allow', cls: 'btn primary', send: 'allow' },
  always: { text: 'Always allow', cls: 'btn', title: 'Allow, and do not ask again for this', send: 'always' },
  no: { text: 'No', cls: 'btn danger', form: 'deny' },
});

// The refusal forms: the button that opens each, its field's prompt and its send button.
export const REFUSAL_FORMS = Object.freeze({
  deny: { button: 'no', prompt: 'Tell Claude what to do instead (optional)', send: 'Refuse' },
  keep: { button: 'keep', prompt: 'What should change in the plan?', send: 'Send' },
});

// The refusal form the card shows, or null: the one opened, while its button is offered.
export function openForm(state, buttons) {
  const form = state.form && REFUSAL_FORMS[state.form];
  return form && buttons.includes(form.button) ? form : null;
}

// What the card above the compose area is: the pending ask, the keys card while the session needs
// the user, or nothing.
export function cardKind(ask, row) {
  if (ask) return 'ask';
  return row?.status === 'needs' ? 'waiting' : null;
}

// The note of the keys card: a view phone may only look; the keys answer only a running console.
export function waitingNote(level, running) {
  if (level === 'view') return 'view';
  return running ? 'keys' : 'not running';
}

// The card's choices and form, kept for one ask: another ask starts them afresh.
export class AskState {
  askId = null;
  busy = false;
  error = '';
  chosen = new Map();
  form = null; // a key of REFUSAL_FORMS
  message = '';

  follow(ask) {
    const id = ask?.id ?? null;
    if (id === this.askId) return;
    this.askId = id;
    this.busy = false;
    this.error = '';
    this.chosen = new Map();
    this.form = null;
    this.message = '';
  }

  // A tap on an option: the answers to send at once, or null when the choice is only kept.
  tapOption(ask, question, label) {
    if (answersAtOnce(ask)) return { [question.question]: label };
    this.chosen = toggleChoice(this.chosen, question, label);
    return null;
  }

  // "Send the answer": the answers, or null with the error kept to show.
  answers(ask) {
    const picked = answersFrom(ask, this.chosen);
    if (picked.error) this.error = picked.error;
    return picked.answers ?? null;
  }

  isChosen(question, label) {
    return (this.chosen.get(question.question) ?? []).includes(label);
  }
}
