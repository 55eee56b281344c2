// The conversation of the session shown, as last read, and what the chat draws of it. No DOM here.

const CHAT_STEP = 40;

const emptyChat = (session) => ({ session, msgs: null, more: false, limit: CHAT_STEP, error: '', loading: false, first: true });

// One conversation at a time: showing another session starts afresh, and a read that answers after
// that lands in the record it was made for, not in the one shown.
export class ChatStore {
  held = emptyChat(null);

  // The record of this session, or null while another one's is held.
  of(session) {
    return this.held.session === session ? this.held : null;
  }

  // Whether a draw of the session should read: nothing read for it yet, and no read under way or failed.
  wants(session) {
    const held = this.of(session);
    return !held || (held.msgs === null && !held.loading && !held.error);
  }

  // Reads the session's conversation, one read at a time and only while connected; `app` gives
  // call(cmd, args), isOn() and render(), called once the answer is kept.
  read(session, app) {
    if (!this.of(session)) this.held = emptyChat(session);
    const asked = this.held;
    if (asked.loading || !app.isOn()) return;
    asked.loading = true;
    app
      .call('chat', { session, limit: asked.limit })
      .then(
        (answer) => Object.assign(asked, { msgs: Array.isArray(answer?.msgs) ? answer.msgs : [], more: Boolean(answer?.more), error: '' }),
        (error) => (asked.error = error.message),
      )
      .finally(() => {
        asked.loading = false;
        app.render();
      });
  }

  // "Earlier messages": the next 40 further back.
  readEarlier(session, app) {
    this.held.limit += CHAT_STEP;
    this.read(session, app);
  }

  // True once, at the first draw that has the messages: the chat then starts at its end.
  firstShown(session) {
    const held = this.of(session);
    const first = Boolean(held?.msgs && held.first);
    if (first) held.first = false;
    return first;
  }
}

// A new time or status in the row of the session whose chat is held: its chat is read again.
export function rowMoved(was, now) {
  return Boolean(was && now && (was.at !== now.at || was.status !== now.status));
}

function isWorking(row) {
  return row?.status === 'working' || row?.status === 'starting';
}

// What the chat shows from top to bottom. held: the session's record or null; pending: the bubble
// of the message just sent, or null; pc: the computer's name.
export function chatItems({ held, pending, row, on, pc }) {
  const items = [];
  if (held?.more) items.push({ kind: 'earlier' });
  if (held?.error) items.push({ kind: 'error', text: held.error });
  else if (!held || held.msgs === null) items.push({ kind: 'note', text: on ? 'Reading the conversation…' : `Not connected to ${pc}.` });
  else if (held.msgs.length === 0 && !pending) items.push({ kind: 'note', text: 'Nothing has been said in this session yet.' });
  else items.push(...held.msgs.map((msg) => ({ kind: 'message', msg })));
  if (pending) items.push({ kind: 'pending', text: pending.text });
  if (isWorking(row)) items.push({ kind: 'working', text: row.msg || 'working' });
  return items;
}

// What the chat's drawing depends on: the same text, the same chat, so it is not drawn again.
export function chatSignature({ held, pending, row, on }) {
  const working = row && isWorking(row);
  return JSON.stringify([held?.msgs?.length, held?.msgs?.at(-1), held?.more, held?.error, held?.msgs === null, pending, working && row.msg, on]);
}
