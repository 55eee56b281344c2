import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setPlatform } from '../../../../web/shared/model.js';
import { createSearchPanel } from '../../../../web/desktop/search/search_panel.js';

setPlatform('linux');

// Elements by id that keep their handlers, and timers the test runs by hand.
function fakePage() {
  const elements = new Map();
  const element = () => {
    const handlers = {};
    return {
      innerHTML: '',
      value: '',
      placeholder: '',
      handlers,
      addEventListener: (type, fn) => (handlers[type] = fn),
      setAttribute() {},
      focus() {},
      classList: { toggle() {} },
    };
  };
  const doc = { getElementById: (id) => elements.get(id) ?? elements.set(id, element()).get(id) };
  const timers = new Map();
  let next = 1;
  const win = {
    setTimeout: (fn, ms) => (timers.set(next, { fn, ms }), next++),
    clearTimeout: (id) => timers.delete(id),
  };
  const runTimers = () => {
    const due = [...timers.values()];
    timers.clear();
    for (const timer of due) timer.fn();
    return due.map((timer) => timer.ms);
  };
  return { doc, win, runTimers, el: (id) => doc.getElementById(id) };
}

test('typing sends one search 350 ms after the last key, and a slow older answer is dropped', async () => {
  const { doc, win, runTimers, el } = fakePage();
  const calls = [];
  const answers = [];
  const invoke = (name, args) => {
    calls.push([name, args.query, args.limit]);
    return new Promise((resolve) => answers.push(resolve));
  };
  createSearchPanel({ doc, win, invoke, roots: () => ['/w'], openResult() {}, log() {} });
  const type = (text) => {
    el('tsearch').value = text;
    el('tsearch').handlers.input();
  };
  type('n');
  type('ne');
  type('nee');
  assert.deepEqual(runTimers(), [350]);
  assert.deepEqual(calls, [['transcript_search', 'nee', 60]]);
  assert.match(el('searchList').innerHTML, /Searching…/);

  type('needle');
  runTimers();
  answers[1]([{ id: 'new', cwd: '/w', title: 'Newer', modified_ms: 0, hits: [], total: 1 }]);
  await Promise.resolve();
  answers[0]([{ id: 'old', cwd: '/w', title: 'Older', modified_ms: 0, hits: [], total: 1 }]);
  await new Promise((resolve) => setImmediate(resolve));
  assert.match(el('searchList').innerHTML, /Newer/);
  assert.doesNotMatch(el('searchList').innerHTML, /Older/);
});

test('two letters search conversations but not files; by file asks sessions_touching from three', async () => {
  const { doc, win, runTimers, el } = fakePage();
  const calls = [];
  const invoke = async (name, args) => (calls.push([name, args.query]), []);
  createSearchPanel({ doc, win, invoke, roots: () => [], openResult() {}, log() {} });
  el('tsearch').value = ' ab ';
  el('tsearch').handlers.input();
  runTimers();
  await new Promise((resolve) => setImmediate(resolve));
  assert.match(el('searchList').innerHTML, /No conversation mentions “ab”./);
  el('tsearchMode').handlers.click();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(el('tsearch').placeholder, 'File name or path, e.g. src/main.ts');
  assert.match(el('searchList').innerHTML, /Which sessions touched a file\?/);
  el('tsearch').value = 'abc';
  el('tsearch').handlers.input();
  runTimers();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(calls, [['transcript_search', 'ab'], ['sessions_touching', 'abc']]);
});
