// The one socket to the gateway: calls with ids and a time limit, events, console bytes, and
// reconnecting 1, 2, 3 ... 6 seconds apart while the app wants a connection. No DOM here.

export const LOST = 'The connection to the computer was lost.';
export const NOT_CONNECTED = 'Not connected to the computer.';
export const NO_ANSWER = 'The computer did not answer.';
export const REFUSED = 'The computer refused that.';
export const CALL_LIMIT_MS = 20000;

export function retryDelay(tries) {
  return Math.min(1000 * tries, 6000);
}

export class Connection {
  // makeSocket(): a WebSocket-like object; handlers: onState(state), onEvent(message), onBytes(bytes),
  // onNeverOpened() after a socket that closed without opening.
  constructor({ makeSocket, timers = globalThis, ...handlers }) {
    this.makeSocket = makeSocket;
    this.timers = timers;
    this.handlers = handlers;
    this.state = 'off';
    this.wanted = false;
    this.tries = 0;
    this.nextId = 1;
    this.waiting = new Map();
    this.socket = null;
    this.retry = null;
  }

  start() {
    if (this.wanted) return;
    this.wanted = true;
    this.tries = 0;
    this.open(true);
  }

  stop() {
    this.wanted = false;
    this.timers.clearTimeout(this.retry);
    this.retry = null;
    const socket = this.socket;
    this.socket = null;
    if (socket) socket.close();
    this.failAll(LOST);
    this.setState('off');
  }

  // Try at once, for a page shown again or a browser back online.
  poke() {
    if (!this.wanted || this.state !== 'off' || (this.socket && !this.socketOpen)) return;
    this.timers.clearTimeout(this.retry);
    this.retry = null;
    this.open(false);
  }

  open(first) {
    this.retry = null;
    if (first) this.setState('connecting');
    const socket = this.makeSocket();
    this.socket = socket;
    this.socketOpen = false;
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.socketOpen = true;
      this.tries = 0;
      this.setState('on');
    };
    socket.onmessage = (event) => {
      if (this.socket === socket) this.receive(event.data);
    };
    socket.onclose = () => this.closed(socket);
    socket.onerror = () => {};
  }

  closed(socket) {
    if (this.socket !== socket) return;
    const opened = this.socketOpen;
    this.socket = null;
    this.socketOpen = false;
    this.failAll(LOST);
    this.setState('off');
    if (!this.wanted) return;
    if (!opened) this.handlers.onNeverOpened?.();
    if (!this.wanted) return;
    this.tries += 1;
    this.retry = this.timers.setTimeout(() => this.open(false), retryDelay(this.tries));
  }

  receive(data) {
    if (typeof data !== 'string') {
      this.handlers.onBytes?.(new Uint8Array(data));
      return;
    }
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (!message || typeof message !== 'object') return;
    if (typeof message.id === 'number') {
      const call = this.waiting.get(message.id);
      if (!call) return;
      this.waiting.delete(message.id);
      this.timers.clearTimeout(call.timer);
      if (message.ok) call.resolve(message.result);
      else call.reject(new Error(typeof message.error === 'string' && message.error ? message.error : REFUSED));
      return;
    }
    if (typeof message.ev === 'string') this.handlers.onEvent?.(message);
  }

  call(cmd, args = {}) {
    if (!this.socket || !this.socketOpen) return Promise.reject(new Error(NOT_CONNECTED));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = this.timers.setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(NO_ANSWER));
      }, CALL_LIMIT_MS);
      this.waiting.set(id, { resolve, reject, timer });
      this.socket.send(JSON.stringify({ id, cmd, args }));
    });
  }

  failAll(text) {
    for (const call of this.waiting.values()) {
      this.timers.clearTimeout(call.timer);
      call.reject(new Error(text));
    }
    this.waiting.clear();
  }

  setState(state) {
    if (state === this.state) return;
    this.state = state;
    this.handlers.onState?.(state);
  }
}
