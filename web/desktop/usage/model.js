// What the Usage pane shows of a usage report: the three figures, the cost by workspace, the
// session rows, the budget as typed and the footnote. DOM-free.
import { pathKey, shortName } from '../core/paths.js';
import { agentPart, countText, moneyText, tokenText, tokensTotal } from '../core/formats.js';

export const WAITING = 'Reading the transcripts - the first time takes a few seconds.';
export const NO_WORKSPACES = 'No usage in the last 30 days.';
export const CHART_DAYS = 14;
const SESSION_ROWS = 12;
const UNKNOWN_FOLDER = '(unknown folder)';

const cost = (value) => Number(value) || 0;

// Today (against the budget when one is set), 7 days and 30 days.
export function figures(report, budget) {
  const today = cost(report?.today);
  const hasBudget = cost(budget) > 0;
  return [
    { label: hasBudget ? `Today of ${moneyText(budget)}` : 'Today', value: moneyText(today), over: hasBudget && today >= cost(budget) },
    { label: '7 days', value: moneyText(report?.week), over: false },
    { label: '30 days', value: moneyText(report?.month), over: false },
  ];
}

// The newest days the chart shows.
export function chartDays(report) {
  const days = Array.isArray(report?.days) ? report.days : [];
  return days.slice(-CHART_DAYS);
}

// Sessions summed by their workspace root (else their folder), highest cost first, each with the
// width of its bar in percent of the highest.
export function workspaceRows(sessions, rootOf) {
  const groups = new Map();
  for (const row of Array.isArray(sessions) ? sessions : []) {
    const folder = String(row?.cwd ?? '');
    const root = folder ? rootOf(folder) || folder : '';
    const key = root ? pathKey(root) : '';
    if (!groups.has(key)) groups.set(key, { path: root, cost: 0, tokens: 0 });
    const group = groups.get(key);
    group.cost += cost(row?.cost);
    group.tokens += tokensTotal(row?.tokens);
  }
  const rows = [...groups.values()].sort((a, b) => b.cost - a.cost);
  const highest = Math.max(0.01, ...rows.map((row) => row.cost));
  return rows.map((row) => ({
    name: row.path ? shortName(row.path) : UNKNOWN_FOLDER,
    title: row.path,
    cost: moneyText(row.cost),
    tokens: tokenText(row.tokens),
    percent: Math.max(2, (row.cost / highest) * 100),
  }));
}

// The first sessions with a cost, as rows: `titleOf(id)` is a session's display title or null.
export function sessionRows(sessions, titleOf) {
  return (Array.isArray(sessions) ? sessions : [])
    .filter((row) => cost(row?.cost) > 0)
    .slice(0, SESSION_ROWS)
    .map((row) => {
      const id = String(row.session ?? '');
      const agents = Number(row.agents) || 0;
      let sub = `${tokenText(tokensTotal(row.tokens))} tokens, ${Number(row.messages) || 0} replies`;
      if (agents > 0) sub += `, ${countText(agents, 'agent')}`;
      if (row.estimated) sub += ', list price';
      const folder = String(row.cwd ?? '');
      return {
        id,
        name: titleOf(id) || `${(folder && shortName(folder)) || 'session'} ${id.slice(0, 8)}`,
        sub,
        cost: moneyText(row.cost),
        title: agents > 0 ? `${folder}\nIncludes ${agentPart(row)}` : folder,
        row,
      };
    });
}

// The budget field's text as the budget to store: dollars rounded to cents, or null for none.
export function budgetFromInput(text) {
  const value = Number.parseFloat(String(text ?? '').trim());
  if (!(value > 0) || !Number.isFinite(value)) return null;
  const cents = Math.round(value * 100) / 100;
  return cents > 0 ? cents : null;
}

export function footnote(report) {
  let text = `Cost is Claude Code's own running tally where it kept one, and never less than what the transcripts add up to at list prices (as of ${report?.prices_as_of ?? ''}). A session's agents are counted in. On a subscription plan you are not billed per token - read this as what the same work would cost through the API.`;
  const models = Array.isArray(report?.unknown_models) ? report.unknown_models : [];
  if (models.length) text += ` No price known for: ${models.join(', ')}.`;
  return text;
}
