import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planBarText, planBarUrgent, planBodyHtml as planBodyFragment, proposedText } from '../../../../web/desktop/plan/model.js';

const planBodyHtml = (info, format) => String(planBodyFragment(info, format));

const question = { header: 'Stack', question: 'Which <one>?', multi: false, options: [{ label: 'A', description: 'first' }, { label: 'B', description: '' }] };
const plan = { file: '/p/plan.md', text: '# Steps\n\n1. one', pending: true, ms: 0 };

test('the bar text: questions first, then a plan to review or answered, else nothing', () => {
  const cases = [
    [{ plan, questions: [question] }, 'Question', true],
    [{ plan: null, questions: [question, question] }, '2 questions', true],
    [{ plan, questions: [] }, 'Plan to review', true],
    [{ plan: { ...plan, pending: false }, questions: [] }, 'Plan', false],
    [{ plan: null, questions: [] }, '', false],
    [null, '', false],
  ];
  for (const [info, text, urgent] of cases) {
    assert.equal(planBarText(info), text);
    assert.equal(planBarUrgent(info), urgent);
  }
});

test('the body shows the question before the plan and says whether the plan still waits', () => {
  const html = planBodyHtml({ plan, questions: [question] });
  assert.ok(html.indexOf('Which &lt;one&gt;?') < html.indexOf('Claude is waiting for you to approve or change this plan in the console.'));
  assert.match(html, /<ol><li><strong>A<\/strong> first<\/li><li><strong>B<\/strong><\/li><\/ol>/);
  assert.match(html, /<p class="plan-hint">Answer in the console.<\/p>/);
  assert.match(html, /<h2>Steps<\/h2>/);
  const answered = planBodyHtml({ plan: { ...plan, pending: false, ms: 5 }, questions: [{ ...question, multi: true }] }, () => 'Tue 09:30');
  assert.match(answered, /You can pick several. Answer in the console./);
  assert.match(answered, /This plan was answered. Proposed Tue 09:30./);
  assert.equal(planBodyHtml({ plan: null, questions: [] }), '<p class="plan-none">No plan or question in this session yet.</p>');
  assert.equal(proposedText(0), '');
});
