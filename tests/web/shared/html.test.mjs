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

test('an interpolated value is quoted whatever the static text around it holds', () => {
  const v = 'a onclick=alert(1)';
  const q = '"a onclick=alert(1)"';
  const cases = [
    // a ">" inside a quoted value does not end the tag
    [html`<a title="x>y" data-v=${v}>`, `<a title="x>y" data-v=${q}>`],
    [html`<a title='x>y' data-v=${v}>`, `<a title='x>y' data-v=${q}>`],
    [html`<a title="${'t'}>" data-v=${v}>`, `<a title="t>" data-v=${q}>`],
    // blanks around "=", and values that begin or end in the static text
    [html`<a data-v = ${v}>`, `<a data-v = ${q}>`],
    [html`<td class=row-${v}>`, '<td class="row-a onclick=alert(1)">'],
    [html`<td class=${'a b'}-x hidden>`, '<td class="a b-x" hidden>'],
    [html`<td class=${'a'}${'b c'} />`, '<td class="ab c" />'],
    [html`<td class=x"${' onclick=y'}>`, '<td class="x&quot; onclick=y">'],
    [html`<td class=${''} title=x>`, '<td class="" title=x>'],
    // a tag whose name or attributes are fragments
    [html`<${raw('td')}${html` class="n"`} data-v=${v}>`, `<td class="n" data-v=${q}>`],
    // the text of a <style> element is not markup, and the tag after it is read as one
    [html`<style>a[title="<b "] {}</style><a data-v=${v}>`, `<style>a[title="<b "] {}</style><a data-v=${q}>`],
    // "<" that opens no tag, and tags already closed, leave text as text
    [html`<p>1 < 2 a=${'x y'}</p>`, '<p>1 < 2 a=x y</p>'],
    [html`<p title=">">a=${'x y'}</p>`, '<p title=">">a=x y</p>'],
  ];
  for (const [fragment, expected] of cases) assert.equal(String(fragment), expected);
});

test('a script address in an attribute that takes an address is refused', () => {
  const refused = 'about:invalid';
  const script = 'javascript:alert(1)';
  const cases = [
    [html`<a href=${script}>`, `<a href="${refused}">`],
    [html`<a href="${script}">`, `<a href="${refused}">`],
    [html`<a href='${script}'>`, `<a href='${refused}'>`],
    [html`<a HREF=${'JavaScript:x'}>`, `<a HREF="${refused}">`],
    [html`<a href=${'  javascript:x'}>`, `<a href="${refused}">`],
    [html`<a href=${'\x01\x1f javascript:x'}>`, `<a href="${refused}">`],
    [html`<a href=${'\njava\tscr\ript:x'}>`, `<a href="${refused}">`],
    [html`<a href="${'java'}script:${'x'}">`, `<a href="${refused}">`],
    [html`<a href="${'java'}${'script:x'}">`, `<a href="${refused}">`],
    [html`<a href=${raw('javascript:x')}>`, `<a href="${refused}">`],
    [html`<img src=${script}>`, `<img src="${refused}">`],
    [html`<form action=${script}>`, `<form action="${refused}">`],
    [html`<button formaction=${script}>`, `<button formaction="${refused}">`],
    [html`<svg><a xlink:href="${script}">`, `<svg><a xlink:href="${refused}">`],
    [html`<object data=${script}>`, `<object data="${refused}">`],
    // other addresses, other attributes and text keep what they were given
    [html`<a href=${'https://x.test/?q=javascript:'}>`, '<a href="https://x.test/?q=javascript:">'],
    [html`<a href="#/s/${script}">`, `<a href="#/s/${script}">`],
    [html`<a href=${'javascripts:x'}>`, '<a href="javascripts:x">'],
    [html`<a title=${script} data-href=${script}>`, `<a title="${script}" data-href="${script}">`],
    [html`<p>${script}</p>`, `<p>${script}</p>`],
    [html`<a href="javascript:void(0)" title=${'x'}>`, '<a href="javascript:void(0)" title="x">'],
  ];
  for (const [fragment, expected] of cases) assert.equal(String(fragment), expected);
});

test('a template with a value where escaping cannot make it safe is refused when it is first read', () => {
  const x = 'alert(1)';
  const templates = [
    // the browser decodes the entities of a handler back into script
    () => html`<div onclick="go('${x}')">`,
    () => html`<div ONMOUSEOVER=${x}>`,
    () => html`<iframe srcdoc="${x}">`,
    () => html`<span style="width:${x}%">`,
    () => html`<span title="a" style='${raw('')}'>`,
    () => html`<a ${html`on`}click=${x}>`,
    () => html`<style>p { color: ${x} }</style>`,
    () => html`<p>${x}</p><script>${x}</script>`,
  ];
  for (const template of templates) assert.throws(template, /^Error: html: a value .* is refused/, String(template));
  // what the template itself writes there stands
  assert.equal(String(html`<div style="color:red" onclick="go()">${x}</div>`), '<div style="color:red" onclick="go()">alert(1)</div>');
});

test('among a tag\'s names only fragments and nothing stand', () => {
  const refused = [
    () => html`<div ${'onclick=alert(1)'}>`,
    () => html`<${'img src=x onerror=alert(1)'}>`,
    () => html`<h${1}>`,
    () => html`<a ${'h'}ref="x">`,
    () => html`<p></${'p'}>`,
    () => html`<input${[html` checked`, ' autofocus onfocus=alert(1)']}>`,
  ];
  for (const template of refused) assert.throws(template, /^TypeError: html: only a fragment/, String(template));
  const kept = [
    [html`<${raw('td')}${html` class="n"`}></${raw('td')}>`, '<td class="n"></td>'],
    [html`<input${null}${undefined}${false}${''}>`, '<input>'],
    [html`<input${[html` checked`, raw(' disabled')]} title=${'t'}>`, '<input checked disabled title="t">'],
  ];
  for (const [fragment, expected] of kept) assert.equal(String(fragment), expected);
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

test('render sets the custom properties an element names in data-vars, and nothing else', () => {
  const set = [];
  const styled = { dataset: { vars: '--depth:2; width: 10px;--fill: 40.5 ; --empty' }, style: { setProperty: (name, value) => set.push([name, value]) } };
  const element = { innerHTML: '', querySelectorAll: (selector) => (selector === '[data-vars]' ? [styled] : []) };
  render(element, html`<div data-vars="--depth:${2}"></div>`);
  assert.deepEqual(set, [['--depth', '2'], ['--fill', '40.5']]);
});
