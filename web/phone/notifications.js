// Web Push on this phone: the support test, subscribing through the service worker, and leaving.
import { notificationTrouble } from './device.js';

const NOT_ALLOWED =
  "Notifications are not allowed for this page. Allow them for this site in the browser's settings, then switch this on again.";

export function supportTrouble() {
  return notificationTrouble({
    serviceWorker: 'serviceWorker' in navigator,
    push: 'PushManager' in window,
    notification: 'Notification' in window,
    agent: navigator.userAgent,
    secure: window.isSecureContext,
  });
}

function keyBytes(base64url) {
  const text = base64url.replace(/-/g, '+').replace(/_/g, '/');
  const raw = atob(text + '='.repeat((4 - (text.length % 4)) % 4));
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

function base64url(buffer) {
  let raw = '';
  for (const byte of new Uint8Array(buffer)) raw += String.fromCharCode(byte);
  return btoa(raw).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// Subscribes this browser and hands the subscription to the computer; throws the text to show.
export async function notificationsOn(app) {
  const trouble = supportTrouble();
  if (trouble) throw new Error(trouble);
  await navigator.serviceWorker.register('/phone-sw.js', { scope: '/' });
  const registration = await navigator.serviceWorker.ready;
  const permission = await Notification.requestPermission();
  if (permission !== 'granted') throw new Error(NOT_ALLOWED);
  const { key } = await app.call('push_key');
  const options = { userVisibleOnly: true, applicationServerKey: keyBytes(key) };
  let subscription;
  try {
    subscription = await registration.pushManager.subscribe(options);
  } catch {
    const old = await registration.pushManager.getSubscription();
    if (old) await old.unsubscribe().catch(() => {});
    subscription = await registration.pushManager.subscribe(options);
  }
  await app.call('push_on', {
    endpoint: subscription.endpoint,
    p256dh: base64url(subscription.getKey('p256dh')),
    auth: base64url(subscription.getKey('auth')),
  });
  app.phone.notified = true;
}

export async function notificationsOff(app) {
  try {
    const registration = await navigator.serviceWorker?.getRegistration('/');
    const subscription = await registration?.pushManager.getSubscription();
    await subscription?.unsubscribe();
  } catch {
    // the browser's side is best effort
  }
  await app.call('push_off');
  app.phone.notified = false;
}
