// Console output bytes as the back end sends them.

// Native where the engine has it; the copy loop only for engines without Uint8Array.fromBase64.
export function decodeBase64(data, from = Uint8Array.fromBase64) {
  if (typeof from === 'function') return from.call(Uint8Array, String(data ?? ''));
  const text = atob(String(data ?? ''));
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}
