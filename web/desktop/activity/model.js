// The Activity timeline without the DOM: the list and its cap, the kinds and their marks, what
// counts as unseen for the rail's badge, and the texts of an entry.

export const ACTIVITY_LIMIT = 500;
export const ACTIVITY_STORE = 'activity';

// kind -> {mark, unseen}; a mark of null is drawn as the kind's icon.
const KINDS = Object.freeze({
  phone: { mark: null, unseen: false },
  done: { mark: '✓', unseen: true },
  needs: { mark: '!', unseen: true },
  start: { mark: '▶', unseen: false },
  end: { mark: '■', unseen: false },
  exit: { mark: '■', unseen: false },
  git: { mark: null, unseen: false },
  'git-error': { mark: '✕', unseen: true },
  'job-ok': { mark: '⏱', unseen: false },
  'job-attention': { mark: '!', unseen: true },
  'job-error': { mark: '✕', unseen: true },
});
const OTHER = Object.freeze({ mark: '·', unseen: false });

export function kindOf(kind) {
  return Object.hasOwn(KINDS, kind) ? KINDS[kind] : OTHER;
}

export function newEntry(kind, text, cwd, sid, now) {
  const entry = { t: now, kind: String(kind ?? ''), text: String(text ?? ''), cwd: String(cwd ?? '') };
  if (sid) entry.sid = String(sid);
  return entry;
}

// Newest first, at most 500; in place, since entries come with hook events.
export function addEntry(items, entry) {
  items.unshift(entry);
  if (items.length > ACTIVITY_LIMIT) items.length = ACTIVITY_LIMIT;
}

function isEntry(item) {
  return item !== null && typeof item === 'object' && typeof item.t === 'number' && typeof item.text === 'string';
}

// The stored {items, seenAt}; entries added before it was read stay in front.
export function readStored(value, added, now) {
  const stored = Array.isArray(value?.items) ? value.items.filter(isEntry) : [];
  const seenAt = typeof value?.seenAt === 'number' ? value.seenAt : now;
  return { items: [...added, ...stored].slice(0, ACTIVITY_LIMIT), seenAt };
}

export function unseenCount(items, seenAt) {
  let count = 0;
  for (let i = 0; i < items.length; i++) if (items[i].t > seenAt && kindOf(items[i].kind).unseen) count++;
  return count;
}

export function badgeText(items, seenAt) {
  const count = unseenCount(items, seenAt);
  return count > 0 ? String(count) : '';
}

function folderName(cwd) {
  return String(cwd ?? '').replace(/\/+$/, '').split('/').pop() ?? '';
}

// The folder line under an entry: the folder's name, unless the text names it already.
export function folderLine(entry) {
  const name = folderName(entry.cwd);
  return name && !entry.text.includes(name) ? name : '';
}

export function dayKey(t) {
  const day = new Date(t);
  return `${day.getFullYear()}-${day.getMonth()}-${day.getDate()}`;
}

export function dayHeading(t, now) {
  if (dayKey(t) === dayKey(now)) return 'Today';
  return new Date(t).toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
}

export function clockText(t) {
  const time = new Date(t);
  return `${String(time.getHours()).padStart(2, '0')}:${String(time.getMinutes()).padStart(2, '0')}`;
}
