// The reply a finished turn left, fetched a few times while the transcript catches up; an old reply
// is never used twice. A session polls once at a time: a newer fetch for it ends the older one at
// its next wait, so a storm of turns reads the transcript once, not once per turn, and only the
// newest turn has anything to report.
const ATTEMPTS = 8;
const FIRST_WAIT_MS = 300;
const LATER_WAIT_MS = 400;
const ANSWER_MS = 1000;

// ctx: call(name, args), timers.
export function createLastReply(ctx) {
  const remembered = new Map();
  const latest = new Map();
  // A newer fetch of the session cuts the older one's wait short, so that one ends at once: a burst
  // of Stops leaves no timers and no turns waiting behind it.
  const wait = (ms, mine) =>
    new Promise((resolve) => {
      const timer = ctx.timers.setTimeout(resolve, ms);
      mine.wake = () => {
        ctx.timers.clearTimeout(timer);
        resolve();
      };
    });

  async function once(path) {
    let timer;
    const late = new Promise((resolve) => (timer = ctx.timers.setTimeout(() => resolve(''), ANSWER_MS)));
    const answer = ctx.call('last_reply', { path }).then(
      (reply) => (typeof reply === 'string' ? reply : ''),
      () => '',
    );
    try {
      return await Promise.race([answer, late]);
    } finally {
      ctx.timers.clearTimeout(timer);
    }
  }

  // Polls until a new reply comes, the attempts run out, or a newer fetch for the session takes over
  // (null). An empty path names no transcript that could still catch up: it is asked once.
  async function poll(id, path, mine) {
    const attempts = path ? ATTEMPTS : 1;
    for (let attempt = 0; attempt < attempts; attempt++) {
      await wait(attempt === 0 ? FIRST_WAIT_MS : LATER_WAIT_MS, mine);
      if (latest.get(id) !== mine) return null;
      const reply = await once(path);
      if (reply && reply !== remembered.get(id)) {
        remembered.set(id, reply);
        return reply;
      }
      if (latest.get(id) !== mine) return null;
    }
    return '';
  }

  return {
    // The new reply; '' when none came within the attempts; null when a newer fetch took over.
    async fetch(id, path) {
      const mine = { wake: null };
      const older = latest.get(id);
      latest.set(id, mine);
      older?.wake?.();
      try {
        return await poll(id, path, mine);
      } finally {
        if (latest.get(id) === mine) latest.delete(id);
      }
    },
    forget: (id) => remembered.delete(id),
  };
}
