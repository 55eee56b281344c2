// The phone socket's end after a message over the gateway's limit, seen by npm's `ws` (the client
// many tools use) on the real gateway of tb-driver: a peer that goes on sending after its oversize
// message still gets close 1009 and a clean end, not a reset connection.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pairPhone } from './phone_socket.mjs';
import { buildDir, driverCommands, freePort, lineChild, tempHome } from './support.mjs';

const modules = join(import.meta.dirname, '..', '..', 'web', 'node_modules');
const WebSocket = existsSync(join(modules, 'ws')) ? createRequire(join(modules, 'x.js'))('ws') : null;
const missing = 'ws is not installed in web/node_modules (run npm ci in web/)';

const LIMIT = 9 * 1024 * 1024;

describe('the phone socket after an oversize message', { timeout: 120000 }, () => {
  const home = tempHome();
  let driver;
  let address;
  let cookie;

  before(async () => {
    if (!WebSocket) return;
    const port = await freePort();
    address = `http://127.0.0.1:${port}`;
    mkdirSync(home.data, { recursive: true, mode: 0o700 });
    writeFileSync(join(home.data, 'phones.json'), JSON.stringify({ enabled: true, port, address, phones: [] }), { mode: 0o600 });
    driver = lineChild(join(buildDir, 'tb-driver'), [], { env: home.env });
    const call = driverCommands(driver);
    await driver.next('the driver', (line) => line.ready);
    const { code } = await call('phone_pair_start');
    cookie = await pairPhone(address, code, 'Pixel');
  });

  after(() => driver?.child.stdin.end());

  // Opens a socket, sends one message a byte over the limit and then small ones every few
  // milliseconds, as a phone would that does not know yet; resolves with how the socket closed.
  function oversizeThenMore() {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(`${address.replace('http', 'ws')}/ws`, {
        origin: address,
        headers: { cookie: `tbp=${cookie}` },
        maxPayload: 0,
      });
      let errored = null;
      let more;
      socket.on('error', (error) => (errored = error.message));
      socket.once('message', () => {
        socket.send(' '.repeat(LIMIT + 1));
        more = setInterval(() => socket.readyState === WebSocket.OPEN && socket.send('{"id":1,"cmd":"sessions"}'), 2);
      });
      socket.on('close', (code) => {
        clearInterval(more);
        resolve({ code, errored });
      });
      socket.on('unexpected-response', (request, response) => reject(new Error(`refused: ${response.statusCode}`)));
    });
  }

  test('ends with 1009 and a clean end, every time', async (t) => {
    if (!WebSocket) return t.skip(missing);
    for (let attempt = 1; attempt <= 5; attempt++) {
      const closed = await oversizeThenMore();
      assert.deepEqual(closed, { code: 1009, errored: null }, `attempt ${attempt}`);
    }
  });
});
