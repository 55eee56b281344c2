// A phone's WebSocket to the real gateway, for tests without a browser: Node 20 has no WebSocket of
// its own, so this speaks the few frames a phone needs over an HTTP upgrade.
import { request } from 'node:http';
import { randomBytes } from 'node:crypto';

function frame(opcode, payload) {
  const mask = randomBytes(4);
  const length = payload.length;
  const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length]) : Buffer.alloc(4);
  if (length >= 126) {
    if (length > 0xffff) throw new Error('frame too long for this test client');
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 126;
    head.writeUInt16BE(length, 2);
  }
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= mask[i % 4];
  return Buffer.concat([head, mask, body]);
}

// Opens /ws with the phone's cookie; `next(what, test)` waits for the next text message (parsed)
// that `test` accepts, passing over the others; `screen()` is the console output received so far.
export function phoneSocket(port, cookie) {
  const host = `127.0.0.1:${port}`;
  return new Promise((resolve, reject) => {
    const upgrade = request({
      host: '127.0.0.1',
      port,
      path: '/ws',
      headers: {
        Host: host,
        Origin: `http://${host}`,
        Cookie: `tbp=${cookie}`,
        Connection: 'Upgrade',
        Upgrade: 'websocket',
        'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
      },
    });
    upgrade.on('response', (response) => reject(new Error(`the gateway answered ${response.statusCode}`)));
    upgrade.on('error', reject);
    upgrade.on('upgrade', (_response, socket, rest) => {
      const messages = [];
      const screens = [];
      const waiting = new Set();
      let buffer = rest;
      const wake = () => waiting.forEach((check) => check());
      const take = () => {
        for (;;) {
          if (buffer.length < 2) break;
          let length = buffer[1] & 0x7f;
          let at = 2;
          if (length === 126) {
            if (buffer.length < 4) break;
            length = buffer.readUInt16BE(2);
            at = 4;
          } else if (length === 127) {
            if (buffer.length < 10) break;
            length = Number(buffer.readBigUInt64BE(2));
            at = 10;
          }
          if (buffer.length < at + length) break;
          const opcode = buffer[0] & 0x0f;
          const payload = buffer.subarray(at, at + length);
          buffer = buffer.subarray(at + length);
          if (opcode === 1) messages.push(JSON.parse(payload.toString('utf8')));
          else if (opcode === 2) screens.push(Buffer.from(payload));
          else if (opcode === 9) socket.write(frame(10, payload));
        }
        wake();
      };
      socket.on('data', (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        take();
      });
      take(); // the first frames may have come with the upgrade's answer
      let ids = 1;
      resolve({
        send(cmd, args) {
          const id = ids++;
          socket.write(frame(1, JSON.stringify({ id, cmd, args })));
          return id;
        },
        next(what, test, timeoutMs = 60000) {
          return new Promise((done, fail) => {
            const check = () => {
              const index = messages.findIndex(test);
              if (index < 0) return;
              const [found] = messages.splice(0, index + 1).slice(-1);
              waiting.delete(check);
              clearTimeout(timer);
              done(found);
            };
            const timer = setTimeout(() => {
              waiting.delete(check);
              fail(new Error(`timed out waiting for ${what}`));
            }, timeoutMs);
            waiting.add(check);
            check();
          });
        },
        screen: () => Buffer.concat(screens).toString('utf8'),
        close: () => socket.destroy(),
      });
    });
    upgrade.end();
  });
}
