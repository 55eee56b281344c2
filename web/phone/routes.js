// The address after "#" and the page it names. No DOM here.

function decode(part) {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

export function parseRoute(hash) {
  const text = String(hash ?? '').replace(/^#/, '');
  if (text.startsWith('pair=')) return { page: 'pair', code: decode(text.slice(5)) };
  const parts = text.split('/').slice(1).map(decode);
  const [head, a, b, c, d] = parts;
  const number = (value) => (/^\d+$/.test(value ?? '') ? Number(value) : null);
  if (head === 's' && a) {
    if (b === 'console' && parts.length === 3) return { page: 'session', id: a, tab: 'console' };
    if (b === 'changes' && parts.length === 3) return { page: 'session', id: a, tab: 'changes' };
    if (b === 'changes' && c && number(d) !== null && parts.length === 5)
      return { page: 'turn-diff', id: a, turn: c, file: number(d) };
    if (parts.length === 2) return { page: 'session', id: a, tab: 'chat' };
  }
  if (head === 'new' && parts.length === 1) return { page: 'new' };
  if (head === 'git') {
    if (parts.length === 1) return { page: 'git' };
    if (parts.length === 2 && a) return { page: 'repo', repo: a };
    if (parts.length === 3 && a && number(b) !== null) return { page: 'repo-diff', repo: a, file: number(b) };
  }
  if (head === 'jobs') {
    if (parts.length === 1) return { page: 'jobs' };
    if (parts.length === 2 && a) return { page: 'job', id: a };
  }
  if (head === 'more') {
    if (parts.length === 1) return { page: 'more' };
    if (a === 'doc' && b && parts.length >= 4) return { page: 'doc', root: b, path: parts.slice(3).join('/') };
    if (parts.length === 2 && ['roadmaps', 'usage', 'docs', 'activity', 'search'].includes(a)) return { page: a };
  }
  return { page: 'sessions' };
}

// The address of a page: every part URI-encoded.
export function routeHash(...parts) {
  return '#/' + parts.map((part) => encodeURIComponent(String(part))).join('/');
}
