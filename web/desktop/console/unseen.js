// Output a terminal would push out of its buffer before it could ever be seen. Plain text (printable
// ASCII, tabs, carriage returns, line feeds) changes nothing in a terminal but its rows and its
// cursor, so plain lines followed by enough further plain lines leave the terminal exactly as those
// further lines alone would: a flood need not be parsed line by line only to be thrown away. The
// further lines must each end in a carriage return and line feed: a bare line feed keeps the cursor's
// column, so each line would start where everything before it left the cursor.

const NOT_PLAIN = /[^\t\n\r\x20-\x7e]/g;

// How many plain lines hide all that came before them in this terminal, now that it has taken
// everything it was given: enough to bring the cursor to the bottom and then to replace every row
// of the scrollback and the screen. 0 where that does not hold or cannot be read: the other screen,
// a scroll region, the parser inside a sequence, an xterm.js without these internals.
export function unseenLines(terminal) {
  const core = terminal?._core;
  const buffers = core?._bufferService?.buffers;
  const buffer = buffers?.active;
  if (!buffer || buffer !== buffers.normal) return 0;
  if (core._inputHandler?._parser?.currentState !== 0) return 0;
  if (buffer.scrollTop !== 0 || buffer.scrollBottom !== terminal.rows - 1) return 0;
  const scrollback = Number(terminal.options?.scrollback);
  return Number.isInteger(scrollback) && scrollback >= 0 ? scrollback + 2 * terminal.rows : 0;
}

// Where the plain text at the head of a queue of { chunk, from } stops (remembered on the item,
// since its text never changes; its sender may have said already).
function plainEnd(item) {
  if (typeof item.chunk !== 'string') return item.from;
  if (item.plainTo === undefined || item.plainTo < item.from) {
    NOT_PLAIN.lastIndex = item.from;
    const found = NOT_PLAIN.exec(item.chunk);
    item.plainTo = found ? found.index : item.chunk.length;
  }
  return item.plainTo;
}

// The character before `at` in the queue, looking back into earlier parts.
function charBefore(queue, index, at) {
  for (; index >= 0; index--) {
    const { chunk, from } = queue[index];
    if (at > from) return chunk[at - 1];
    if (index > 0) at = queue[index - 1].chunk.length;
  }
  return undefined;
}

// The place in the queue, { index, offset }, after which `keep` whole plain lines, each ended by a
// carriage return and line feed, still follow within the plain text at its head; everything before it
// can go unparsed. null: nothing can.
export function unseenEnd(queue, keep) {
  let last = 0;
  let end = 0;
  for (; last < queue.length; last++) {
    end = plainEnd(queue[last]);
    if (end < queue[last].chunk.length) break;
  }
  if (last === queue.length) {
    last--;
    end = queue[last].chunk.length;
  }
  let lines = 0;
  for (let index = last; index >= 0; index--) {
    const { chunk, from } = queue[index];
    let at = index === last ? end : chunk.length;
    while (at > from) {
      const feed = chunk.lastIndexOf('\n', at - 1);
      if (feed < from) break;
      if (++lines > keep) return { index, offset: feed + 1 };
      if (charBefore(queue, index, feed) !== '\r') return null;
      at = feed;
    }
  }
  return null;
}
