// The Usage pane (pane-usage): what Claude Code work cost at API prices over the last 30 days, by
// day, workspace and session, and the daily budget above which the user is alerted.
import { html, render } from '../../shared/html.js';
import { errorText } from '../core/errors.js';
import { chartSvg } from './chart.js';
import { contextMeter } from '../core/formats.js';
import { WAITING, NO_WORKSPACES, budgetFromInput, chartDays, figures, footnote, sessionRows, workspaceRows } from './model.js';
import { createReloadGate } from './reload_gate.js';

const REPORT_DAYS = 30;

// ctx: doc, invoke(name, args), shown(), rootOf(path), titleOf(id), openSession(id), budget(),
//      setBudget(dollars or null), redrawActions(), log(level, msg)
export function createUsagePanel(ctx) {
  const { doc } = ctx;
  const pane = doc.getElementById('pane-usage');
  render(pane, html`<div id="usageList" class="list usage"></div>`);
  const list = doc.getElementById('usageList');
  const state = { report: null, loading: false, error: '' };

  function figuresHtml() {
    return figures(state.report, ctx.budget())
      .map((figure) => html`<div class="usage-figure${figure.over ? ' over' : ''}"><div class="usage-value">${figure.value}</div><div class="muted small">${figure.label}</div></div>`);
  }

  function workspacesHtml() {
    const rows = workspaceRows(state.report.sessions, ctx.rootOf);
    if (rows.length === 0) return html`<div class="list-empty muted">${NO_WORKSPACES}</div>`;
    return rows
      .map((row) => html`<div class="usage-ws" title="${row.title}"><span class="usage-ws-name">${row.name}</span><span class="usage-cost">${row.cost}</span>
        <span class="usage-ws-bar"><span data-vars="--fill:${row.percent.toFixed(1)}%"></span></span></div>`);
  }

  function sessionsHtml() {
    return sessionRows(state.report.sessions, ctx.titleOf)
      .map((item) => {
        let meter = '';
        if (Number(item.row.ctx_tokens) > 0) {
          const m = contextMeter(item.row);
          meter = html`<span class="ctx-meter ${m.level}" title="${m.title}"><span data-vars="--fill:${m.width}%"></span></span>`;
        }
        return html`<div class="row usage-session" data-id="${item.id}" role="button" tabindex="0" title="${item.title}">
          <span class="row-main"><span class="row-title">${item.name}</span><span class="row-sub">${item.sub}</span></span>
          <span class="row-right"><span class="usage-cost">${item.cost}</span>${meter}</span></div>`;
      });
  }

  function budgetHtml() {
    const budget = ctx.budget();
    const value = Number(budget) > 0 ? String(budget) : '';
    return html`<label class="usage-budget">Alert me when a day passes <span>$</span><input id="usageBudget" type="number" min="0" step="1" placeholder="no alert" value="${value}"></label>`;
  }

  function reportHtml() {
    const days = chartDays(state.report);
    return html`<div class="usage-figures">${figuresHtml()}</div>
      <div class="list-head">Cost per day, last ${days.length} days</div>${chartSvg(days)}
      <div class="list-head">By workspace, 30 days</div>${workspacesHtml()}
      <div class="list-head">Sessions, 30 days</div>${sessionsHtml()}
      ${budgetHtml()}
      <div class="usage-foot muted small">${footnote(state.report)}</div>`;
  }

  // A redraw while the budget is being typed keeps what was typed and the focus.
  function draw({ keepTyping = true } = {}) {
    const typing = keepTyping && doc.activeElement?.id === 'usageBudget' ? doc.activeElement.value : null;
    if (!state.report) {
      render(list, html`<div class="list-empty ${state.error ? 'error' : 'muted'}">${state.error || WAITING}</div>`);
      return;
    }
    render(list, reportHtml());
    if (typing !== null) {
      const box = doc.getElementById('usageBudget');
      box.value = typing;
      box.focus();
    }
  }

  async function readReport() {
    state.loading = true;
    if (!state.report) draw();
    ctx.redrawActions();
    try {
      state.report = await ctx.invoke('usage_report', { days: REPORT_DAYS });
      state.error = '';
    } catch (error) {
      state.error = errorText(error);
      ctx.log('warn', `usage: ${state.error}`);
    } finally {
      state.loading = false;
    }
    draw();
    ctx.redrawActions();
  }
  const reloads = createReloadGate({ load: readReport, shown: ctx.shown });
  const load = reloads.load;

  list.addEventListener('change', (event) => {
    if (event.target?.id !== 'usageBudget') return;
    ctx.setBudget(budgetFromInput(event.target.value));
    draw({ keepTyping: false });
  });
  const open = (event) => {
    const row = event.target instanceof Element ? event.target.closest('.usage-session') : null;
    if (row) ctx.openSession(row.dataset.id);
  };
  list.addEventListener('click', open);
  list.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') open(event);
  });

  return {
    load,
    // A "usage-update": read again while shown, at most every few seconds.
    update: reloads.update,
    render: draw,
    actions: () =>
      html`<button type="button" class="icon-btn" data-pa="refresh" title="Read the transcripts again"${state.loading ? html` disabled` : ''}>Refresh</button>`,
    onAction(key) {
      if (key !== 'refresh') return false;
      load();
      return true;
    },
    report: () => state.report,
  };
}
