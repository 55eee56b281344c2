// #/new: a new session on the computer, in a place of the workspaces or from a saved template.
import { timeAgo } from '../shared/model.js';
import { h, place } from './dom.js';
import { routeHash } from './routes.js';

const MODES = [
  ['default', "Claude's default"],
  ['plan', 'plan mode'],
  ['acceptEdits', 'accept edits'],
  ['auto', 'auto mode'],
];
const MODELS = [
  ['', 'default'],
  ['opus', 'Opus'],
  ['sonnet', 'Sonnet'],
  ['haiku', 'Haiku'],
];

const options = (pairs, chosen) => pairs.map(([value, text]) => h('option', { value, text, selected: value === chosen }));

export function newSessionView(route, app) {
  const form = { where: 0, template: '', mode: 'default', model: '', prompt: '' };
  let busy = false;
  let error = '';
  let signature = '';
  const prompt = h('textarea', { class: 'message', rows: 3, 'aria-label': 'First message', oninput: () => (form.prompt = prompt.value) });

  async function start(places) {
    busy = true;
    error = '';
    signature = '';
    app.render();
    const args = form.template
      ? { template: form.template, prompt: form.prompt }
      : { cwd: places[form.where]?.path ?? '', mode: form.mode, model: form.model, prompt: form.prompt };
    try {
      const answer = await app.call('start', args);
      busy = false;
      app.go(typeof answer?.session === 'string' && answer.session ? routeHash('s', answer.session) : '#/');
      return;
    } catch (failure) {
      error = failure.message;
    }
    busy = false;
    signature = '';
    app.render();
  }

  return {
    draw() {
      app.topBar({ title: 'New session', actions: [h('a', { class: 'btn small', href: '#/', text: 'Cancel' })] });
      place(app.frame.bottom);
      const places = app.read('places', {}, 'the places');
      const templates = app.read('templates', {}, 'the templates');
      const sig = JSON.stringify([places.data, places.node?.textContent, templates.data, templates.node?.textContent, form.where, form.template, busy, error, app.earlier.length]);
      if (sig === signature) return;
      signature = sig;
      if (!places.data) return place(app.frame.body, places.node);
      const placeList = Array.isArray(places.data) ? places.data : [];
      const templateList = Array.isArray(templates.data) ? templates.data : [];
      const template = templateList.find((t) => t.id === form.template);
      const redraw = () => {
        signature = '';
        app.render();
      };
      const select = (label, pairs, key, after) =>
        h('label', { class: 'field' }, h('span', { text: label }),
          h('select', { onchange: (event) => { form[key] = key === 'where' ? Number(event.target.value) : event.target.value; after?.(); } }, options(pairs, form[key])));
      const nodes = [];
      nodes.push(select('Template', [['', 'None'], ...templateList.map((t) => [t.id, t.name])], 'template', redraw));
      if (template) nodes.push(h('p', { class: 'note', text: `Starts as saved on the computer: ${template.summary ?? ''}.` }));
      else {
        nodes.push(select('Where', placeList.map((p, i) => [i, [p.ws, p.folder].filter(Boolean).join(' / ')]), 'where', redraw));
        nodes.push(select('Starts in', MODES, 'mode'));
        nodes.push(select('Model', MODELS, 'model'));
      }
      prompt.placeholder = template?.prompt ? "Leave empty to send the template's own first message" : 'What should Claude do? (optional)';
      nodes.push(h('label', { class: 'field' }, h('span', { text: 'First message' }), prompt));
      nodes.push(h('button', { type: 'button', class: 'btn primary', disabled: busy || (!template && placeList.length === 0), text: busy ? 'Starting on the computer…' : 'Start', onclick: () => start(placeList) }));
      if (error) nodes.push(h('p', { class: 'error', text: error }));
      nodes.push(h('p', { class: 'note', text: 'The session starts on the computer, in a console of Tallowbrook, and appears there too.' }));
      const chosen = placeList[form.where];
      if (!template && chosen) {
        const earlier = app.earlier.filter((row) => row.ws === chosen.ws && row.folder === chosen.folder).slice(0, 6);
        if (earlier.length) {
          nodes.push(h('h2', { class: 'group', text: `Earlier sessions in ${chosen.folder || chosen.ws}` }));
          const now = Date.now();
          for (const row of earlier)
            nodes.push(h('a', { class: 'row', href: routeHash('s', row.id) }, h('span', { class: 'row-main' }, h('span', { class: 'row-name', text: row.name }), h('span', { class: 'row-line', text: `${timeAgo(row.at, now)} · tap to read or resume` }))));
        }
      }
      place(app.frame.body, h('div', { class: 'form' }, nodes));
    },
  };
}
