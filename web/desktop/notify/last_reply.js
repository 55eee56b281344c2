// The reply a finished turn left, fetched a few times while the transcript catches up; an old reply
// is never used twice. A session polls once at a time: a newer finished turn only starts the
// attempts of the poll under way over, so a burst of turns makes one poll and one report, for the
// newest, and each turn of it costs no timer and no promise.
const ATTEMPTS = 8;
const FIRST_WAIT_MS = 300;
const LATER_WAIT_MS = 400;
const ANSWER_MS = 1000;

// ctx: call(name, args), timers.
export function createLastReply(ctx) {
  const remembered = new Map();
  const polls = new Map();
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

  // Polls until a new reply comes or the attempts run out; a newer turn (`poll.again`) starts them
  // over, and a reply read meanwhile may still be the older turn's. An empty path names no
  // transcript that could still catch up: it is asked once.
  async function run(id, poll) {
    for (let attempt = 0; attempt < (poll.path ? ATTEMPTS : 1); attempt++) {
      await wait(attempt === 0 ? FIRST_WAIT_MS : LATER_WAIT_MS);
      if (poll.again) {
        poll.again = false;
        attempt = -1;
        continue;
      }
      const reply = await once(poll.path);
      if (poll.again) {
        poll.again = false;
        attempt = -1;
        continue;
      }
      if (reply && reply !== remembered.get(id)) {
        remembered.set(id, reply);
        return reply;
      }
    }
    return '';
  }

  return {
    // A promise of the new reply ('' when none came within the attempts); null when a poll of the
    // session is under way already: that one answers for this newer turn.
    fetch(id, path) {
      const running = polls.get(id);
      if (running) {
        running.again = true;
        running.path = path;
        return null;
      }
      const poll = { again: false, path };
      polls.set(id, poll);
      return run(id, poll).finally(() => polls.delete(id));
    },
    forget: (id) => remembered.delete(id),
  };
}
