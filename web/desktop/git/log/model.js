// What the git view decides about its log, graph, badges, dates, file tree, branch tree and texts.
// DOM-free.
import { html } from '../../../shared/html.js';
import { fileTree } from '../../../shared/model.js';
import { countText } from '../../core/formats.js';

export const LOG_PAGE = 300;
export const EMPTY_TREE = '4b825dc642cb6eb9a060e54bf8d69288fbee4904';

const STATUS_WORDS = Object.freeze({ A: 'added', M: 'modified', D: 'deleted', R: 'renamed', C: 'copied', T: 'type changed' });
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// ---- the log query and its filters

// filters: { text, author, sinceDays, paths, branch } as the controls hold them.
export function logQuery(filters, skip = 0) {
  const text = (value) => (String(value ?? '').trim() ? String(value) : null);
  const days = Number(filters.sinceDays);
  return {
    branch: filters.branch ? filters.branch : null,
    text: text(filters.text),
    author: filters.author ? filters.author : null,
    since_days: Number.isInteger(days) && days > 0 ? days : null,
    path: text(filters.paths),
    skip,
    limit: LOG_PAGE,
  };
}

// The graph follows history; a text, user or paths filter leaves gaps in it.
export function graphShown(filters) {
  return !String(filters.text ?? '').trim() && !filters.author && !String(filters.paths ?? '').trim();
}

export function anyFilter(filters) {
  return !graphShown(filters) || Boolean(filters.branch);
}

// ---- the lane graph

// One row per entry, in log order: { lane, color, width, segments: [{ x1, y1, x2, y2, color }] },
// heights 0 (top), 0.5 (the node) and 1 (bottom); colours are counters.
export function laneGraph(entries) {
  const lanes = []; // the hash each lane expects, or null when free
  const colors = [];
  let nextColor = 0;
  const freeLane = () => {
    const at = lanes.indexOf(null);
    return at < 0 ? lanes.length : at;
  };
  return (entries ?? []).map((entry) => {
    const hash = entry.hash;
    const parents = Array.isArray(entry.parents) ? entry.parents : [];
    const before = lanes.slice();
    let lane = lanes.indexOf(hash);
    if (lane < 0) {
      lane = freeLane();
      lanes[lane] = hash;
      colors[lane] = nextColor++;
    }
    const segments = [];
    before.forEach((expected, i) => {
      if (expected !== hash) return;
      segments.push({ x1: i, y1: 0, x2: lane, y2: 0.5, color: colors[i] });
      if (i !== lane) lanes[i] = null;
    });
    const color = colors[lane];
    const [first, ...others] = parents;
    if (!first || lanes.some((expected, i) => i !== lane && expected === first)) lanes[lane] = null;
    else lanes[lane] = first;
    for (const parent of others) {
      if (lanes.includes(parent)) continue;
      const at = freeLane();
      lanes[at] = parent;
      colors[at] = nextColor++;
    }
    for (const parent of parents) {
      lanes.forEach((expected, j) => {
        if (expected === parent) segments.push({ x1: lane, y1: 0.5, x2: j, y2: 1, color: j === lane ? color : colors[j] });
      });
    }
    before.forEach((expected, i) => {
      if (expected && expected !== hash && lanes[i] === expected) segments.push({ x1: i, y1: 0, x2: i, y2: 1, color: colors[i] });
    });
    while (lanes.length && lanes[lanes.length - 1] === null) lanes.pop();
    return { lane, color, width: Math.max(before.length, lanes.length, lane + 1), segments };
  });
}

const ROW_HEIGHT = 26;
const laneX = (lane) => 8 + 14 * lane;
const laneColor = (n) => `var(--c${(n % 8) + 1})`;

export function graphWidth(rows) {
  const widest = Math.max(1, ...rows.map((row) => row.width));
  return 10 + 14 * Math.min(12, widest);
}

// One row's drawing as SVG.
export function laneSvg(row, width) {
  const paths = row.segments.map((s) => {
    const [x1, x2] = [laneX(s.x1), laneX(s.x2)];
    const [y1, y2] = [s.y1 * ROW_HEIGHT, s.y2 * ROW_HEIGHT];
    const d = x1 === x2 ? `M${x1} ${y1}L${x2} ${y2}` : `M${x1} ${y1}C${x1} ${(y1 + y2) / 2} ${x2} ${(y1 + y2) / 2} ${x2} ${y2}`;
    return html`<path d="${d}" stroke="${laneColor(s.color)}" stroke-width="2" fill="none"/>`;
  });
  const node = html`<circle cx="${laneX(row.lane)}" cy="${ROW_HEIGHT / 2}" r="4" fill="${laneColor(row.color)}" stroke="var(--bg)" stroke-width="1.5"/>`;
  return html`<svg class="gv-graph" width="${width}" height="${ROW_HEIGHT}" viewBox="0 0 ${width} ${ROW_HEIGHT}" aria-hidden="true">${paths}${node}</svg>`;
}

// ---- ref badges, dates

// { text, title, kind } with kind head, detached, tag, remote or local.
export function refBadge(ref) {
  const name = String(ref ?? '');
  if (name.startsWith('HEAD|')) {
    const branch = name.slice(5);
    return { text: `⌂ ${branch}`, title: `HEAD → ${branch}`, kind: 'head' };
  }
  if (name === 'HEAD') return { text: 'HEAD', title: 'HEAD', kind: 'detached' };
  if (name.startsWith('tag: ')) return { text: `◇ ${name.slice(5)}`, title: name, kind: 'tag' };
  return { text: name, title: name, kind: name.includes('/') ? 'remote' : 'local' };
}

const clock = (date) => `${date.getHours()}:${String(date.getMinutes()).padStart(2, '0')}`;
const dayStart = (date) => new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();

export function relativeDate(ms, now = Date.now()) {
  const then = new Date(ms);
  const today = new Date(now);
  const ago = now - ms;
  if (ago < 60000) return 'just now';
  if (ago < 3600000) return countText(Math.floor(ago / 60000), 'minute') + ' ago';
  if (dayStart(then) === dayStart(today)) return `Today ${clock(then)}`;
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (dayStart(then) === yesterday.getTime()) return `Yesterday ${clock(then)}`;
  const year = then.getFullYear() === today.getFullYear() ? '' : ` ${then.getFullYear()}`;
  return `${then.getDate()} ${MONTHS[then.getMonth()]}${year}`;
}

export function fullDate(ms) {
  const date = new Date(ms);
  const day = `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
  return `${day} ${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

// ---- the changed files of a commit as a tree

export function statusWord(status) {
  return STATUS_WORDS[status] ?? 'changed';
}

function baseOf(path) {
  const text = String(path ?? '');
  return text.slice(text.lastIndexOf('/') + 1);
}

// Lines top to bottom: { kind: 'top', text }, { kind: 'folder', name, depth, count, indent } and
// { kind: 'file', name, depth, indent, file, title }. A folder holding only one folder is joined with it.
export function fileTreeLines(files) {
  const list = Array.isArray(files) ? files : [];
  const lines = [{ kind: 'top', text: `📁 ${countText(list.length, 'file')}` }];
  const walk = (node, depth) => {
    const dirs = [...node.dirs].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    for (const dir of dirs) {
      lines.push({ kind: 'folder', name: dir.name, depth, count: dir.count, indent: 8 + 14 * depth });
      walk(dir, depth + 1);
    }
    const own = [...node.files].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    for (const file of own) {
      const renamed = file.old_path && (file.status === 'R' || file.status === 'C');
      lines.push({
        kind: 'file',
        name: renamed ? `${baseOf(file.path)} ← ${baseOf(file.old_path)}` : baseOf(file.path),
        depth,
        indent: 22 + 14 * depth,
        file,
        title: `${statusWord(file.status)}: ${file.path}${file.old_path ? ` (from ${file.old_path})` : ''}`,
      });
    }
  };
  if (list.length) walk(fileTree(list), 0);
  return lines;
}

// ---- the branch tree

// Groups for the left column: head, local branches, and remote branches per remote, filtered by a
// search text without regard to case.
export function branchTree(branches, search = '') {
  const words = String(search ?? '').trim().toLowerCase();
  const listed = (branches ?? []).filter((branch) => !words || String(branch.name).toLowerCase().includes(words));
  const head = (branches ?? []).find((branch) => branch.head && !branch.remote) ?? null;
  const remotes = new Map();
  for (const branch of listed.filter((b) => b.remote)) {
    const cut = branch.name.indexOf('/');
    const remote = cut < 0 ? branch.name : branch.name.slice(0, cut);
    if (!remotes.has(remote)) remotes.set(remote, []);
    remotes.get(remote).push({ ...branch, label: cut < 0 ? branch.name : branch.name.slice(cut + 1) });
  }
  return {
    head,
    local: listed.filter((b) => !b.remote).map((branch) => ({ ...branch, label: branch.name })),
    remotes: [...remotes.entries()].map(([name, list]) => ({ name, branches: list })),
    anyRemote: (branches ?? []).some((branch) => branch.remote),
  };
}

export function branchIcon(branch) {
  if (branch.head) return '◆';
  return branch.remote ? '◇' : '⎇';
}

export function branchTitle(branch) {
  return `${branch.name} · ${branch.hash}${branch.upstream ? ` · tracks ${branch.upstream}` : ''}`;
}

// ---- commits: local or pushed, the newer ones a reword re-creates

// A commit is local when the repository has no remote branches at all, or when it is loaded and not pushed.
export function isLocalCommit(hash, entries, anyRemote) {
  if (!anyRemote) return true;
  const entry = (entries ?? []).find((row) => row.hash === hash);
  return Boolean(entry && !entry.pushed);
}

// How many newer commits a reword re-creates: -1 when a filter hides some or the commit is not loaded.
export function newerCount(hash, entries, filters, anyRemote) {
  if (anyFilter(filters)) return -1;
  const at = (entries ?? []).findIndex((row) => row.hash === hash);
  if (at < 0) return -1;
  const above = entries.slice(0, at);
  return anyRemote ? above.filter((row) => !row.pushed).length : above.length;
}

// The entry a hash or short hash names.
export function findEntry(entries, hash) {
  const wanted = String(hash ?? '');
  if (!wanted) return null;
  return (entries ?? []).find((row) => row.hash === wanted || row.short === wanted) ?? null;
}

// ---- texts of the details column

export function branchesText(names) {
  const list = names ?? [];
  const shown = list.slice(0, 12).join(', ');
  return `In ${list.length} ${list.length === 1 ? 'branch' : 'branches'}: ${shown}${list.length > 12 ? '…' : ''}`;
}

// "<first 8> <author> <<e-mail>> on <date>", then who committed it when that differs.
export function authorLines(detail) {
  const lines = [`${String(detail.hash).slice(0, 8)} ${detail.author} <${detail.email}> on ${fullDate(detail.author_ms)}`];
  const otherCommitter = detail.committer !== detail.author;
  if (otherCommitter || detail.commit_ms !== detail.author_ms) {
    lines.push(`committed${otherCommitter ? ` by ${detail.committer}` : ''} on ${fullDate(detail.commit_ms)}`);
  }
  return lines;
}

// The origin line: null while unknown, then what the commit's session was.
export function originText(origin, nameOf = () => '') {
  if (origin === undefined) return 'looking for the session that made it...';
  if (!origin) return 'Not made in a session Tallowbrook can trace.';
  const name = nameOf(origin.session) || String(origin.session).slice(0, 8);
  return `Made in session ${name}${origin.label ? `: ${origin.label}` : ''}`;
}

export function blameText(line, blame) {
  return `Line ${line} is from ${blame.short} ${blame.summary} ${blame.author}, ${fullDate(blame.time_ms)}`;
}

// The state of the git view for `repo`, before anything is read.
export function emptyState(repo) {
  return {
    repo,
    status: null,
    busy: null,
    note: null,
    branches: [],
    authors: [],
    entries: [],
    more: false,
    loading: false,
    logError: null,
    selected: null,
    files: new Map(),
    fileErrors: new Map(),
    details: new Map(),
    origins: new Map(),
    blame: null,
    diffFile: null,
    diff: null,
    diffError: null,
    ignoreWs: false,
    runs: 0,
    run: 0,
  };
}
