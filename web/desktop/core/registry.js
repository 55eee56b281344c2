// The panes of the window. A pane registers its declaration `{id, needs, provides, setup, build, hooks}`:
//   needs             the ids of the panes it builds on: each is built before it, handed to its build,
//                     and they are the only panes it reaches;
//   provides          the members of its interface that the panes needing it may use;
//   setup(page)       optional, runs at once (before start-up): what must exist before the stored
//                     state is read, like the console host;
//   build(page, panes, set)  runs at start-up once its needs are built, with `panes` holding each of
//                     them by id (showing only what it provides) and what setup answered; it answers
//                     the pane's interface;
//   hooks             the page core's extension points the pane answers: `name: (pane, a, b, c, d)`,
//                     called with the pane's interface first, once the pane is built.
// Panes registered after a build are built by the next one, and may need the panes built before.
export function createRegistry(page) {
  const entries = [];
  const built = new Map();
  const offered = new Map();
  // Per hook, the built panes that answer it: asked many times for every hook event and drawing,
  // found again only when a pane is registered or built.
  const answerers = new Map();

  const answering = (name) => {
    let list = answerers.get(name);
    if (!list) {
      list = entries.filter((entry) => typeof entry.hooks[name] === 'function' && built.has(entry.id));
      answerers.set(name, list);
    }
    return list;
  };

  return {
    register({ id, needs = [], provides = [], setup, build, hooks = {} }) {
      if (typeof id !== 'string' || !id || entries.some((entry) => entry.id === id)) {
        throw new Error(`pane ${id}: every pane needs an id of its own`);
      }
      entries.push({ id, needs, provides, build, hooks, set: setup?.(page) });
      answerers.clear();
    },
    // Builds the panes registered since the last call, each after its needs; those built before stay
    // as they are. A need that cannot be met refuses the whole call before any pane is built.
    buildAll() {
      const waiting = entries.filter((entry) => !built.has(entry.id));
      for (const entry of buildOrder(waiting, (id) => built.has(id))) {
        const panes = Object.fromEntries(entry.needs.map((need) => [need, offered.get(need)]));
        const pane = entry.build?.(page, panes, entry.set) ?? {};
        offered.set(entry.id, offeredPart(entry, pane));
        built.set(entry.id, pane);
        answerers.clear();
      }
    },
    // Every built pane that answers `name` hears it, in order; true when one did. A hook takes at
    // most four arguments: named ones make no array per call, and every hook event makes several.
    tell(name, a, b, c, d) {
      const list = answering(name);
      for (const entry of list) entry.hooks[name](built.get(entry.id), a, b, c, d);
      return list.length > 0;
    },
    // The answer of the first built pane that answers `name`; undefined when none does.
    ask(name, a, b, c, d) {
      const entry = answering(name)[0];
      return entry ? entry.hooks[name](built.get(entry.id), a, b, c, d) : undefined;
    },
  };
}

// The waiting panes in an order that builds each after its needs, else in the order they came.
function buildOrder(waiting, isBuilt) {
  const byId = new Map(waiting.map((entry) => [entry.id, entry]));
  const order = [];
  const placed = new Set();
  const visit = (entry, path) => {
    if (placed.has(entry.id)) return;
    if (path.includes(entry.id)) {
      const circle = [...path.slice(path.indexOf(entry.id)), entry.id];
      throw new Error(`the panes ${circle.join(' -> ')} need each other in a circle`);
    }
    for (const need of entry.needs) {
      if (isBuilt(need)) continue;
      if (!byId.has(need)) throw new Error(`the pane ${entry.id} needs the pane ${need}, which is not registered before it is built`);
      visit(byId.get(need), [...path, entry.id]);
    }
    placed.add(entry.id);
    order.push(entry);
  };
  for (const entry of waiting) visit(entry, []);
  return order;
}

// What the panes that need `entry` see of its interface: the members it provides, read when used.
function offeredPart(entry, pane) {
  const part = {};
  for (const name of entry.provides) {
    if (!(name in pane)) throw new Error(`the pane ${entry.id} provides ${name}, but its build answered none`);
    Object.defineProperty(part, name, { get: () => pane[name], enumerable: true });
  }
  return Object.freeze(part);
}
