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
