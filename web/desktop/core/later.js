// Work put off until a while after the newest ask for it. The work is a function made once and each
// ask only moves its one timer, so a storm of asks (a hook event each) leaves no closures behind.

// `run()` `delay` ms after the newest `soon(delay)`.
export function createLater(timers, run) {
  let timer = null;
  const fire = () => {
    timer = null;
    run();
  };
  return {
    soon(delay) {
      if (timer !== null) timers.clearTimeout(timer);
      timer = timers.setTimeout(fire, delay);
    },
    cancel() {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
    get pending() {
      return timer !== null;
    },
  };
}

// The same for many keys: `run(key)` `delay` ms after the newest ask for that key. A key is
// forgotten once its work has run.
export function createKeyedLater(timers, run) {
  const waiting = new Map();
  return (key, delay) => {
    let later = waiting.get(key);
    if (!later) {
      later = createLater(timers, () => {
        waiting.delete(key);
        run(key);
      });
      waiting.set(key, later);
    }
    later.soon(delay);
  };
}
