// The plan view's texts: the session bar's plan button and the view's body. DOM-free.
import { html } from '../../shared/html.js';
import { miniMarkdown } from '../../shared/model.js';

function questionsOf(info) {
  return Array.isArray(info?.questions) ? info.questions : [];
}

// The plan button's text in the session bar; empty hides the button.
export function planBarText(info) {
  const questions = questionsOf(info);
  if (questions.length === 1) return 'Question';
  if (questions.length > 1) return `${questions.length} questions`;
  if (info?.plan) return info.plan.pending ? 'Plan to review' : 'Plan';
  return '';
}

// Whether the button asks for attention: open questions, or a plan that waits for review.
export function planBarUrgent(info) {
  return questionsOf(info).length > 0 || Boolean(info?.plan?.pending);
}

const WHEN = new Intl.DateTimeFormat(undefined, { weekday: 'short', hour: '2-digit', minute: '2-digit' });

export function proposedText(ms, format = (value) => WHEN.format(new Date(value))) {
  return ms > 0 ? ` Proposed ${format(ms)}.` : '';
}

function questionHtml(question) {
  const options = (Array.isArray(question.options) ? question.options : [])
    .map(
      (option) =>
        html`<li><strong>${option.label ?? ''}</strong>${option.description ? ` ${option.description}` : ''}</li>`,
    );
  return html`<section class="plan-question">${question.header ? html`<div class="plan-label">${question.header}</div>` : ''}
    <p class="plan-ask">${question.question ?? ''}</p>${options.length ? html`<ol>${options}</ol>` : ''}
    <p class="plan-hint">${question.multi ? 'You can pick several. Answer in the console.' : 'Answer in the console.'}</p></section>`;
}

// Questions first, then the plan with whether it still waits; `format` writes a time.
export function planBodyHtml(info, format) {
  const questions = questionsOf(info);
  const plan = info?.plan ?? null;
  if (questions.length === 0 && !plan) return html`<p class="plan-none">No plan or question in this session yet.</p>`;
  const asked = questions.map(questionHtml);
  if (!plan) return html`${asked}`;
  const state = plan.pending
    ? html`<span class="plan-waiting">Claude is waiting for you to approve or change this plan in the console.</span>`
    : 'This plan was answered.';
  return html`${asked}<p class="plan-state">${state}${proposedText(plan.ms, format)}</p><div class="plan-text md">${miniMarkdown(plan.text ?? '')}</div>`;
}
