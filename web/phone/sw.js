// The service worker: shows the computer's push messages and opens the app at their page on a tap.
// It keeps nothing and fetches nothing.
import { pushNotice } from './device.js';

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('push', (event) => {
  let text = '';
  try {
    text = event.data ? event.data.text() : '';
  } catch {
    text = '';
  }
  const { title, options } = pushNotice(text);
  event.waitUntil(self.registration.showNotification(title, options));
});

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  const target = event.notification.data?.target || '#/';
  event.waitUntil(
    (async () => {
      const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
      if (windows.length > 0) {
        windows[0].postMessage({ go: target });
        await windows[0].focus();
        return;
      }
      await self.clients.openWindow(`/${target}`);
    })(),
  );
});
