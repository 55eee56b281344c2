import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decodeBase64 } from '../../../../web/desktop/console/bytes.js';

test('console bytes decode the same with and without the engine decoder, every byte value kept', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  const text = Buffer.from(all).toString('base64');
  const native = (data) => Uint8Array.from(Buffer.from(data, 'base64'));
  for (const from of [native, undefined, null]) {
    assert.deepEqual([...decodeBase64(text, from)], [...all]);
    assert.equal(decodeBase64('', from).length, 0);
  }
});
