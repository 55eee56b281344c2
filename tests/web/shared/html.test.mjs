import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html, raw, render } from '../../../web/shared/html.js';

const evil = `<img src=x onerror="alert('1')">&`;
const escaped = '&lt;img src=x onerror=&quot;alert(&#39;1&#39;)&quot;&gt;&amp;';

test('every interpolation is escaped, in text and in attributes', () => {
  const cases = [
    [html`<p>${evil}</p>`, `<p>${escaped}</p>`],
    [html`<a title="${evil}">x</a>`, `<a title="${escaped}">x</a>`],
    [html`<a title='${evil}'>x</a>`, `<a title='${escaped}'>x</a>`],
    // an unquoted attribute value gets its quotes, so a space cannot start another attribute
    [html`<td class=${'a onclick=alert(1)'}>`, '<td class="a onclick=alert(1)">'],
    [html`<div\n  data-id=${'x y'}\n  hidden>`, '<div\n  data-id="x y"\n  hidden>'],
    // outside a tag "=" is just text
    [html`<p>a=${1}</p>`, '<p>a=1</p>'],
    [html`<b>${1}</b> total=${2}`, '<b>1</b> total=2'],
  ];
  for (const [fragment, expected] of cases) assert.equal(String(fragment), expected);
});

test('fragments nest unescaped; arrays are joined; null, undefined and false are nothing', () => {
  const items = ['<a>', 'b'].map((text) => html`<li>${text}</li>`);
  assert.equal(String(html`<ul>${items}</ul>`), '<ul><li>&lt;a&gt;</li><li>b</li></ul>');
  assert.equal(String(html`${[['<', html`<i>`], []]}`), '&lt;<i>');
  assert.equal(String(html`[${null}${undefined}${false}]`), '[]');
  assert.equal(String(html`[${0}${true}${''}]`), '[0true]');
  assert.equal(String(html`${raw('<b>safe</b>')}${raw(null)}`), '<b>safe</b>');
  const fragment = html`<i>${'&'}</i>`;
  assert.equal(raw(fragment), fragment);
});

test('render writes a fragment as markup and anything else as text', () => {
  const element = { innerHTML: 'old' };
  render(element, html`<b>${'<x>'}</b>`);
  assert.equal(element.innerHTML, '<b>&lt;x&gt;</b>');
  render(element, '<b>text</b>');
  assert.equal(element.innerHTML, '&lt;b&gt;text&lt;/b&gt;');
  render(element, null);
  assert.equal(element.innerHTML, '');
});
