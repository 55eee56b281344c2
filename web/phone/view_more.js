// #/more and its pages: roadmaps, usage, activity, search, and this phone's own settings.
import { LEVEL_TEXTS, PHONE_FONT_SIZES, dayAndTime, dayHeading, filterRows, clockTime, money, shortName, shortWeekday } from '../shared/model.js';
import { dot, h, place } from './dom.js';
import { notificationsOff, supportTrouble } from './notifications.js';
import { routeHash } from './routes.js';
import { matchesWords, queryWords } from './view_docs.js';
import { statusLabel } from './sessions/model.js';

const MENU = [
  ['#/more/roadmaps', 'Roadmaps', 'Each project\'s phases: done, in progress, blocked'],
  ['#/more/usage', 'Usage', 'Cost and tokens: today, 7 days, 30 days'],
  ['#/more/docs', 'Docs', 'Markdown files of your repositories'],
  ['#/more/activity', 'Activity', 'What happened, newest first'],
  ['#/more/search', 'Search', 'Sessions, conversations and Markdown files'],
];

const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);

export function moreView(route, app) {
  let error = '';
  let busy = false;
  let tested = '';
  let testing = false;
  let signature = '';

  async function change(fn) {
    busy = true;
    error = '';
    app.render();
    try {
      await fn();
    } catch (failure) {
      error = failure.message;
    }
    busy = false;
    app.render();
  }

  const notify = async (values) => {
    app.phone.notify = await app.call('notify', values);
  };

  function toggle(label, help, on, enabled, act) {
    const box = h('input', { type: 'checkbox', checked: on, disabled: !enabled || busy, 'aria-label': label, onchange: () => change(() => act(box.checked)) });
    return h('label', { class: 'setting' }, h('span', {}, label, help ? h('small', { text: help }) : null), box);
  }

  return {
    draw() {
      app.topBar({ title: 'More' });
      place(app.frame.bottom, app.tabBar());
      const phone = app.phone ?? {};
      // Not the preferences: their fields show the choice already, and drawing the page anew under
      // the user's finger would take the focused field away and move the page.
      const sig = JSON.stringify([phone, busy, error, tested, testing, app.isOn(), app.pc]);
      if (sig === signature) return;
      signature = sig;
      const level = phone.level ?? 'view';
      const subscribed = Boolean(phone.notified);
      const trouble = supportTrouble();
      const notifySet = phone.notify ?? {};
      const nodes = MENU.map(([hash, name, text]) => h('a', { class: 'menu-item', href: hash }, name, h('small', { text })));
      nodes.push(
        h('section', { class: 'block' },
          h('h2', { text: 'This phone' }),
          h('p', {}, h('strong', { text: phone.name ?? '' }), h('br'), `Connected to ${app.pc} over your private network`),
          h('p', {}, 'This phone may ', h('strong', { text: LEVEL_TEXTS[level] ?? '' }), '. Chosen on the computer, in the Phone panel.'),
          h('p', { class: 'note', text: capital(level) })),
      );
      const notes = h('section', { class: 'block' }, h('h2', { text: 'Notifications' }),
        toggle('Tell me when a session needs you', trouble || "Sent to this phone's browser, encrypted so that only it can read them.", subscribed && notifySet.needs, app.isOn() && !trouble, async (on) => {
          if (!on) return notificationsOff(app);
          if (!app.phone.notified) await app.notificationsOn();
          await notify({ needs: true });
        }),
        toggle('Also when one is done', '', subscribed && notifySet.done, subscribed && app.isOn(), (on) => notify({ done: on })),
        toggle("Show Claude's question in notifications", 'Off: the session\'s name and its state only.', subscribed && notifySet.text, subscribed && app.isOn(), (on) => notify({ text: on })),
        error ? h('p', { class: 'error', text: error }) : null);
      if (subscribed) {
        notes.append(
          h('div', { class: 'setting' },
            h('span', {}, 'Send a test notification', h('small', { text: 'To see that they arrive on this phone.' })),
            h('button', {
              type: 'button', class: 'btn small', disabled: testing, text: testing ? 'Sending…' : 'Send',
              onclick: async () => {
                testing = true;
                app.render();
                try {
                  const answer = await app.call('push_test');
                  tested = typeof answer === 'string' ? answer : answer?.said ?? answer?.text ?? '';
                } catch (failure) {
                  tested = failure.message;
                }
                testing = false;
                app.render();
              },
            })),
          tested ? h('p', { class: 'note', text: tested }) : '',
          h('p', { class: 'note', text: 'You are told while nobody is at the computer: its window is not in front, or was not touched for two minutes.' }),
        );
      }
      nodes.push(notes);
      const choice = (label, pairs, chosen, key) =>
        h('label', { class: 'setting' }, h('span', { text: label }),
          h('select', { 'aria-label': label, onchange: (event) => app.setPref(key, key === 'font' ? Number(event.target.value) : event.target.value) },
            pairs.map(([value, text]) => h('option', { value, text, selected: value === chosen }))));
      nodes.push(h('section', { class: 'block' }, h('h2', { text: 'How it looks' }),
        choice('Theme', [['system', "Phone's"], ['dark', 'Dark'], ['light', 'Light']], app.prefs.theme, 'theme'),
        choice('Console text', PHONE_FONT_SIZES.map(({ size, name }) => [size, name]), app.prefs.font, 'font')));
      nodes.push(h('button', {
        type: 'button', class: 'btn danger', text: 'Disconnect this phone',
        onclick: () => {
          if (confirm(`Disconnect this phone from ${app.pc}? It has to be paired again to come back.`)) app.disconnect();
        },
      }));
      place(app.frame.body, nodes);
    },
  };
}

function simple(title, sub, build) {
  return (route, app) => {
    let signature = '';
    return {
      draw() {
        app.topBar({ back: '#/more', backLabel: 'Back to More', title, sub });
        place(app.frame.bottom, app.tabBar());
        const nodes = build(app);
        const sig = nodes.map((n) => (n instanceof Node ? n.outerHTML ?? n.textContent : '')).join('');
        if (sig === signature) return;
        signature = sig;
        place(app.frame.body, nodes);
      },
    };
  };
}

function activityDot(kind) {
  if (kind === 'needs' || kind.endsWith('error') || kind === 'job-attention') return 'needs';
  if (kind === 'done' || kind === 'job-ok') return 'done';
  if (kind === 'start' || kind === 'git') return 'working';
  return 'idle';
}

export const activityView = simple('Activity', 'What happened, newest first', (app) => {
  const read = app.read('activity', {}, 'the activity');
  if (!read.data) return [read.node];
  const items = Array.isArray(read.data) ? read.data : Array.isArray(read.data?.items) ? read.data.items : [];
  if (items.length === 0) return [h('p', { class: 'empty', text: 'Nothing has happened yet.' })];
  const nodes = [];
  let day = '';
  const now = Date.now();
  for (const item of [...items].sort((a, b) => (b.t ?? 0) - (a.t ?? 0))) {
    const heading = dayHeading(item.t, now);
    if (heading !== day) nodes.push(h('h2', { class: 'group', text: (day = heading) }));
    const kind = String(item.kind ?? '');
    const mark = kind === 'phone' ? h('span', { class: 'phone-mark', 'aria-label': 'phone', text: '📱' }) : dot(activityDot(kind));
    const where = item.where && !String(item.text ?? '').includes(item.where) ? item.where : '';
    const body = [mark, h('span', { class: 'row-main' }, h('span', { class: 'row-line strong', text: item.text ?? '' }), where ? h('span', { class: 'row-place', text: where }) : null), h('span', { class: 'row-side', text: clockTime(item.t) })];
    nodes.push(item.sid ? h('a', { class: 'row', href: routeHash('s', item.sid) }, body) : h('div', { class: 'row' }, body));
  }
  return nodes;
});

export const roadmapsView = simple('Roadmaps', 'What is done and what is next, per project', (app) => {
  const read = app.read('roadmaps', {}, 'the roadmaps');
  if (!read.data) return [read.node];
  const list = Array.isArray(read.data) ? read.data : [];
  if (list.length === 0) return [h('p', { class: 'empty', text: 'No project of your workspaces has a roadmap.yaml.' })];
  return list.map((map) => {
    const pct = Math.max(0, Math.min(100, Math.round(Number(map.pct_done) || 0)));
    let line = `${pct}% done · ${map.tasks ?? 0} tasks`;
    if (map.blocked) line += ` · ${map.blocked} blocked`;
    if (map.updated) line += ` · updated ${map.updated}`;
    return h('section', { class: 'card' },
      h('h3', { text: map.project || shortName(map.repo) }),
      h('div', { class: 'note', text: line }),
      h('div', { class: 'progress' }, h('span', { style: `width:${pct}%` })),
      (map.in_progress ?? []).slice(0, 4).map((task) => h('div', { class: 'working-line' }, dot('working'), h('span', { text: `${task.id} ${task.title}` }))),
      (map.next_up ?? []).slice(0, 3).map((task) => h('div', { class: 'row-line', text: `${task.id} ${task.title}` })));
  });
});

export const usageView = simple('Usage', "Cost at API prices, from Claude's own records", (app) => {
  const read = app.read('usage', { days: 7 }, 'the usage');
  if (!read.data) return [read.node];
  const usage = read.data;
  const days = usage.days ?? [];
  const largest = Math.max(0.01, ...days.map((d) => Number(d.cost) || 0));
  const top = days.findIndex((d) => (Number(d.cost) || 0) === largest);
  const names = new Map([...app.rows, ...app.earlier].map((r) => [r.id, r.name]));
  const figure = (value, label) => h('div', { class: 'figure' }, h('strong', { text: money(value) }), label);
  const nodes = [
    h('div', { class: 'figures' }, figure(usage.today, 'today'), figure(usage.week, '7 days'), figure(usage.month, '30 days')),
    h('div', { class: 'bars' }, days.map((day, i) => {
      const cost = Number(day.cost) || 0;
      const when = Date.parse(`${day.day}T12:00:00`);
      return h('div', { title: `${day.day}: ${money(cost)}` },
        i === top && cost > 0 ? h('span', { text: money(cost) }) : null,
        h('div', { class: 'bar', style: `height:${Math.max(2, (cost / largest) * 100)}%` }),
        h('span', { text: Number.isNaN(when) ? '' : shortWeekday(when) }));
    })),
    h('h2', { class: 'group', text: 'Sessions, last 7 days' }),
  ];
  for (const session of (usage.sessions ?? []).slice(0, 12)) {
    const agents = session.agents ? ` · ${session.agents} agent${session.agents === 1 ? '' : 's'}` : '';
    nodes.push(h('div', { class: 'row' }, h('span', { class: 'row-main' }, h('span', { class: 'row-name', text: `${names.get(session.session) ?? shortName(session.cwd)}${agents}` })),
      h('span', { class: 'row-side', text: `${session.estimated ? 'about ' : ''}${money(session.cost)}` })));
  }
  if (usage.prices_as_of) nodes.push(h('p', { class: 'note', text: `Prices as of ${usage.prices_as_of}. A session's agents are counted in.` }));
  return nodes;
});

export function searchView(route, app) {
  let query = '';
  let timer = null;
  const results = h('div');
  const field = h('input', {
    class: 'search', type: 'search', placeholder: 'Sessions, conversations, Markdown', 'aria-label': 'Sessions, conversations, Markdown',
    oninput: () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        query = field.value.trim();
        drawResults();
      }, 350);
    },
  });
  let signature = '';

  function drawResults() {
    if (query.length < 2) {
      signature = '';
      results.replaceChildren(h('p', { class: 'note', text: 'Type two letters or more. Sessions, what was said in them, and Markdown files are searched.' }));
      return;
    }
    const words = queryWords(query);
    const now = Date.now();
    const sessions = filterRows([...app.rows, ...app.earlier.filter((e) => !app.rows.some((r) => r.id === e.id))], query).slice(0, 8);
    const talk = app.read('search', { query }, 'the conversations');
    const docs = app.read('docs', {}, 'the documents');
    const text = app.read('doc_search', { query }, 'the text');
    const sig = JSON.stringify([query, sessions.map((s) => s.id), talk.data, talk.node?.textContent, docs.data, text.data, app.isOn()]);
    if (sig === signature) return;
    signature = sig;
    const nodes = [];
    let found = sessions.length;
    if (sessions.length) {
      nodes.push(h('h2', { class: 'group', text: 'Sessions' }));
      for (const row of sessions) {
        const state = row.earlier ? dayAndTime(row.at, now) : statusLabel(row.status);
        nodes.push(h('a', { class: 'row', href: routeHash('s', row.id) }, h('span', { class: 'row-main' }, h('span', { class: 'row-name', text: row.name }), h('span', { class: 'row-line', text: `${[row.ws, row.folder].filter(Boolean).join(' / ')} · ${state}` }))));
      }
    }
    if (talk.data && !talk.node) {
      const list = Array.isArray(talk.data) ? talk.data : [];
      found += list.length;
      if (list.length) nodes.push(h('h2', { class: 'group', text: 'Conversations' }));
      for (const hit of list) {
        const places = hit.total > (hit.hits ?? []).length ? ` · ${hit.total} places` : '';
        nodes.push(h('a', { class: 'row', href: routeHash('s', hit.id) }, h('span', { class: 'row-main' },
          h('span', { class: 'row-name', text: hit.title || shortName(hit.cwd) }),
          h('span', { class: 'row-place', text: `${shortName(hit.cwd)} · ${dayAndTime(hit.modified_ms, now)}${places}` }),
          (hit.hits ?? []).slice(0, 2).map((line) => h('span', { class: 'row-line', text: `${line.role === 'user' || line.role === 'you' ? 'You' : 'Claude'}: ${line.snippet ?? ''}` })))));
      }
    } else if (talk.node?.className === 'error') nodes.push(h('h2', { class: 'group', text: 'Conversations' }), talk.node);
    if (docs.data && text.data) {
      const named = [];
      for (const folder of Array.isArray(docs.data) ? docs.data : [])
        for (const file of folder.files ?? []) if (matchesWords(file.path, words)) named.push({ root: folder.root, name: folder.name, path: file.path });
      const shown = named.slice(0, 6);
      const inText = (text.data.files ?? []).filter((f) => !shown.some((s) => s.root === f.root && s.path === f.path)).slice(0, 8);
      found += shown.length + inText.length;
      if (shown.length + inText.length) nodes.push(h('h2', { class: 'group', text: 'Markdown files' }));
      for (const file of [...shown, ...inText])
        nodes.push(h('a', { class: 'row', href: routeHash('more', 'doc', file.root, file.path) }, h('span', { class: 'row-main' }, h('span', { class: 'row-name', text: file.path }), h('span', { class: 'row-place', text: file.name ?? '' }))));
    }
    const known = (talk.data || talk.node?.className === 'error') && docs.data && text.data;
    if (!known) nodes.push(h('p', { class: 'note', text: app.isOn() ? 'Searching the computer…' : `Not connected to ${app.pc}.` }));
    else if (found === 0) nodes.push(h('p', { class: 'empty', text: 'Nothing found.' }));
    results.replaceChildren(...nodes);
  }

  return {
    draw() {
      app.topBar({ back: '#/more', backLabel: 'Back to More', title: 'Search', sub: 'Sessions, conversations and Markdown files' });
      place(app.frame.bottom, app.tabBar());
      drawResults();
      place(app.frame.body, field, results);
    },
    leave() {
      clearTimeout(timer);
    },
  };
}
