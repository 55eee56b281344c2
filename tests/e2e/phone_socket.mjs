// A paired phone for window tests: pairing through the gateway's /api/pair and a small WebSocket
// client over an `http` upgrade (Node 20 has no WebSocket of its own), speaking the phone's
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

function frame(opcode, payload) {
  const mask = randomBytes(4);
  const length = payload.length;
  const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length]) : Buffer.alloc(4);
  if (length >= 126) {
    if (length > 0xffff) throw new Error('frame too long for this client');
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 126;
    head.writeUInt16BE(length, 2);
  }
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= mask[i % 4];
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
    this.nextId = 1;
    let pending = Buffer.from(head);
    socket.on('data', (chunk) => {
      let frames;
      [frames, pending] = takeFrames(Buffer.concat([pending, chunk]));
      for (const { opcode, payload } of frames) {
        if (opcode === 1) this.messages.push(JSON.parse(payload.toString('utf8')));
        else if (opcode === 9) socket.write(frame(10, payload));
      }
    });
    socket.on('error', () => {});
  }

  // The phone's request; resolves with the gateway's reply {id, ok, result | error}.
  async ask(cmd, args = {}, timeoutMs = 40000) {
    const id = this.nextId++;
    this.socket.write(frame(1, JSON.stringify({ id, cmd, args })));
    return waitFor(`the reply to ${cmd}`, () => this.messages.find((message) => message.id === id), timeoutMs);
  }

  close() {
    this.socket.destroy();
  }
}
