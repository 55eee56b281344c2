// The panes of the window. A pane registers `{id, setup, build, hooks}`:
//   setup(page)       optional, runs at once (before start-up): what must exist before the stored
//                     state is read, like the console host;
//   build(page, set)  runs at start-up, in the order of registration, with what setup answered
//                     (panes registered later are built when start-up asks for them);
//                     it answers the pane's interface, which other panes reach with `page.pane(id)`;
//   hooks             the page core's extension points the pane answers: `name: (pane, a, b, c, d)`,
//                     called with the pane's interface first, once the pane is built.
export function createRegistry(page) {
  const entries = [];
  const built = new Map();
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
    register({ id, setup, build, hooks = {} }) {
      if (typeof id !== 'string' || !id || entries.some((entry) => entry.id === id)) {
        throw new Error(`pane ${id}: every pane needs an id of its own`);
      }
      entries.push({ id, build, hooks, set: setup?.(page) });
      answerers.clear();
    },
    // Builds the panes registered since the last call; those built before stay as they are.
    buildAll() {
      for (const entry of entries) {
        if (built.has(entry.id)) continue;
        built.set(entry.id, entry.build?.(page, entry.set) ?? {});
        answerers.clear();
      }
    },
    get: (id) => built.get(id) ?? null,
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
