// The reply a finished turn left, fetched a few times while the transcript catches up; an old reply
// is never used twice.
const ATTEMPTS = 8;
const FIRST_WAIT_MS = 300;
const LATER_WAIT_MS = 400;
const ANSWER_MS = 1000;

// ctx: call(name, args), timers.
export function createLastReply(ctx) {
  const remembered = new Map();
  const wait = (ms) => new Promise((resolve) => ctx.timers.setTimeout(resolve, ms));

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

  return {
    // The new reply, or '' when none came within the attempts. An empty path names no transcript
    // that could still catch up: it is asked once.
    async fetch(id, path) {
      const attempts = path ? ATTEMPTS : 1;
      for (let attempt = 0; attempt < attempts; attempt++) {
        await wait(attempt === 0 ? FIRST_WAIT_MS : LATER_WAIT_MS);
        const reply = await once(path);
        if (reply && reply !== remembered.get(id)) {
          remembered.set(id, reply);
          return reply;
        }
      }
      return '';
    },
    forget: (id) => remembered.delete(id),
  };
}
