// A paired phone for tests without a browser: pairing through the gateway's /api/pair and a small
// WebSocket client over an `http` upgrade (Node 20 has no WebSocket of its own), speaking the phone's
// {id, cmd, args} requests.
import { request } from 'node:http';
import { randomBytes } from 'node:crypto';
import { waitFor } from './support.mjs';

// Pairs with a code the computer shows; answers the phone's cookie value.
export async function pairPhone(address, code, name) {
  const answer = await fetch(`${address}/api/pair`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', origin: address },
    body: JSON.stringify({ code, name }),
  });
  if (answer.status !== 200) throw new Error(`pairing: ${answer.status} ${await answer.text()}`);
  const cookie = /tbp=([0-9a-f.]+)/.exec(answer.headers.get('set-cookie') ?? '');
  if (!cookie) throw new Error('pairing: no cookie');
  return cookie[1];
}

// A masked client frame.
function frame(opcode, payload) {
  const data = Buffer.isBuffer(payload) ? payload : Buffer.from(payload, 'utf8');
  const length = data.length;
  if (length > 0xffff) throw new Error('frame too long for this client');
  const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length]) : Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff]);
  const mask = randomBytes(4);
  const body = Buffer.alloc(length);
  for (let i = 0; i < length; i++) body[i] = data[i] ^ mask[i % 4];
  return Buffer.concat([head, mask, body]);
}

// The unmasked frames at the front of `buffer`: [frames, the rest].
function takeFrames(buffer) {
  const frames = [];
  let at = 0;
  for (;;) {
    if (buffer.length - at < 2) break;
    const opcode = buffer[at] & 0x0f;
    let length = buffer[at + 1] & 0x7f;
    let start = at + 2;
    if (length === 126) {
      if (buffer.length - at < 4) break;
      length = buffer.readUInt16BE(at + 2);
      start = at + 4;
    } else if (length === 127) {
      if (buffer.length - at < 10) break;
      length = Number(buffer.readBigUInt64BE(at + 2));
      start = at + 10;
    }
    if (buffer.length < start + length) break;
    frames.push({ opcode, payload: buffer.subarray(start, start + length) });
    at = start + length;
  }
  return [frames, buffer.subarray(at)];
}

// The socket keeps every text message (parsed) until a test takes it, and the console output.
export class PhoneSocket {
  static open(address, cookie) {
    const url = new URL(address);
    return new Promise((resolve, reject) => {
      const upgrade = request({
        host: url.hostname,
        port: url.port,
        path: '/ws',
        headers: {
          Connection: 'Upgrade',
          Upgrade: 'websocket',
          'Sec-WebSocket-Version': '13',
          'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
          Origin: address,
          Cookie: `tbp=${cookie}`,
        },
      });
      upgrade.on('upgrade', (response, socket, head) => resolve(new PhoneSocket(socket, head)));
      upgrade.on('response', (response) => reject(new Error(`socket refused: ${response.statusCode}`)));
      upgrade.on('error', reject);
      upgrade.end();
    });
  }

  constructor(socket, head) {
    this.socket = socket;
    this.messages = [];
    this.screens = [];
    this.nextId = 1;
    let pending = Buffer.from(head);
    const take = (chunk) => {
      let frames;
      [frames, pending] = takeFrames(Buffer.concat([pending, chunk]));
      for (const { opcode, payload } of frames) {
        if (opcode === 1) this.messages.push(JSON.parse(payload.toString('utf8')));
        else if (opcode === 2) this.screens.push(Buffer.from(payload));
        else if (opcode === 9) socket.write(frame(10, payload));
      }
    };
    socket.on('data', take);
    socket.on('error', () => {});
    take(Buffer.alloc(0)); // the first frames may have come with the upgrade's answer
  }

  // Sends a request; answers its id.
  send(cmd, args = {}) {
    const id = this.nextId++;
    this.socket.write(frame(1, JSON.stringify({ id, cmd, args })));
    return id;
  }

  // The next message `test` accepts; it and the messages before it are taken.
  async next(what, test, timeoutMs = 60000) {
    const found = await waitFor(what, () => this.messages.findIndex(test) + 1, timeoutMs, 20);
    return this.messages.splice(0, found).pop();
  }

  // The phone's request; resolves with the gateway's reply {id, ok, result | error}, taking only it.
  async ask(cmd, args = {}, timeoutMs = 40000) {
    const id = this.send(cmd, args);
    const at = await waitFor(`the reply to ${cmd}`, () => this.messages.findIndex((message) => message.id === id) + 1, timeoutMs, 20);
    return this.messages.splice(at - 1, 1)[0];
  }

  // The console output received so far.
  screen() {
    return Buffer.concat(this.screens).toString('utf8');
  }

  close() {
    this.socket.destroy();
  }
}
