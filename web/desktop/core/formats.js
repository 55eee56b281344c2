// How costs, token counts and a session's context are written: the session header, the session rows
// and the Usage pane share these. DOM-free.

// "$12.34" below 100, "$1,235" from 100, "$0" for nothing.
export function moneyText(cost) {
  const value = Number(cost);
  if (!(value > 0)) return '$0';
  if (value < 100) return `$${value.toFixed(2)}`;
  return `$${Math.round(value).toLocaleString('en-US')}`;
}

const oneDecimal = (value) => value.toFixed(1).replace(/\.0$/, '');

// 950, "12k", "1.2M", "34M", "1.5B".
export function tokenText(count) {
  const value = Number(count) || 0;
  if (value < 1000) return String(Math.round(value));
  if (value < 999_500) return `${Math.round(value / 1000)}k`;
  if (value >= 999_500_000) return `${oneDecimal(value / 1e9)}B`;
  if (value < 10_000_000) return `${oneDecimal(value / 1e6)}M`;
  return `${Math.round(value / 1e6)}M`;
}

// The four kinds of a `Tokens` record together.
export function tokensTotal(tokens) {
  if (!tokens || typeof tokens !== 'object') return 0;
  return ['input', 'output', 'cache_read', 'cache_write'].reduce((sum, key) => sum + (Number(tokens[key]) || 0), 0);
}

export function countText(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

// What a session's agents used: "its 2 agents: 12k tokens, $0.25".
export function agentPart(row) {
  return `its ${countText(Number(row?.agents) || 0, 'agent')}: ${tokenText(tokensTotal(row?.agent_tokens))} tokens, ${moneyText(row?.agent_cost)}`;
}

// How full a session's context window is: {percent, level, width, title}.
export function contextMeter(row) {
  const tokens = Number(row?.ctx_tokens) || 0;
  const limit = Number(row?.ctx_limit) || 0;
  const percent = tokens > 0 && limit > 0 ? Math.min(100, Math.round((tokens / limit) * 100)) : 0;
  const level = percent >= 90 ? 'full' : percent >= 70 ? 'warn' : 'ok';
  const soon = percent >= 90 ? ' - Claude will compact the conversation soon' : '';
  return {
    percent,
    level,
    width: Math.max(4, percent),
    title: `Context ${percent}% full: ${tokenText(tokens)} of ${tokenText(limit)} tokens${soon}`,
  };
}
