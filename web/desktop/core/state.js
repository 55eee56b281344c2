// `PageState`: the one document in which the page keeps sessions, workspaces, settings
// and layout across runs (state.json, through store_save and store_load).

export const PAGE_STATE_VERSION = 1;

export function defaultSettings() {
  return { notifyDone: false, notifyNeeds: true };
}

// A daily budget as entered: a number above 0 in dollars, kept to the cent; anything else is no budget.
export function budgetDollars(value) {
  const text = typeof value === 'string' ? value.trim() : value;
  const dollars = text === '' || text === null || text === undefined ? NaN : Number(text);
  const cents = dollars > 0 ? Math.round(dollars * 100) : 0;
  return cents > 0 ? cents / 100 : null;
}

export function defaultLayout() {
  return { panel: 'active', collapsed: false, width: 300, gitNewestFirst: true };
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isRecord(value) {
  return isObject(value) && typeof value.id === 'string' && value.id !== '';
}

// The stored document as the page starts from it. A document of another version is
// ignored; records without an id are dropped rather than breaking the list.
export function readPageState(stored) {
  const state = {
    firstRun: stored === null || stored === undefined,
    roots: [],
    sessions: [],
    activeId: null,
    settings: defaultSettings(),
    ui: defaultLayout(),
  };
  if (!isObject(stored) || stored.version !== PAGE_STATE_VERSION) return state;
  if (Array.isArray(stored.roots)) state.roots = stored.roots.filter((root) => typeof root === 'string' && root !== '');
  if (Array.isArray(stored.sessions)) {
    const seen = new Set();
    for (const record of stored.sessions) {
      if (!isRecord(record) || seen.has(record.id)) continue;
      seen.add(record.id);
      state.sessions.push({ ...record });
    }
  }
  if (typeof stored.activeId === 'string') state.activeId = stored.activeId;
  if (isObject(stored.settings)) state.settings = { ...state.settings, ...stored.settings };
  if (isObject(stored.ui)) state.ui = { ...state.ui, ...stored.ui };
  return state;
}

// After a reload the consoles may still run in the back end: those records keep their
// status (a sleeping or ended one is ready again); every other record is not running.
export function reconcileRunning(sessions, runningIds) {
  const running = new Set(runningIds);
  for (const record of sessions) {
    record.running = running.has(record.id);
    if (record.running) {
      if (record.status === 'suspended' || record.status === 'exited') record.status = 'idle';
    } else {
      record.status = 'suspended';
    }
  }
  return sessions.filter((record) => record.running).map((record) => record.id);
}

// The document handed to store_save. `rail` is the rail's live state; `collapsedToSave`
// the fold state to store (the one from before a view folded the side panel by itself).
export function pageDocument({ roots, sessions, activeId, settings, ui, rail, gitNewestFirst, collapsedToSave }) {
  const layout = { ...ui };
  if (rail) {
    layout.panel = rail.panel;
    layout.collapsed = rail.collapsed;
    layout.width = rail.width;
    if (Array.isArray(rail.order)) layout.order = [...rail.order];
    else delete layout.order;
  }
  if (typeof gitNewestFirst === 'boolean') layout.gitNewestFirst = gitNewestFirst;
  if (typeof collapsedToSave === 'boolean') layout.collapsed = collapsedToSave;
  return {
    version: PAGE_STATE_VERSION,
    roots: [...roots],
    sessions: sessions.map((record) => ({ ...record })),
    activeId: activeId ?? null,
    settings: { ...settings },
    ui: layout,
  };
}
