// What the browser tells about the phone: a name guess, and whether notifications can work. No DOM.

export function guessPhoneName(agent) {
  const text = String(agent ?? '');
  const android = /Android[^;)]*;\s*([^;)]*?)(?:\s+Build\/[^;)]*)?\s*[;)]/.exec(text);
  if (android) {
    const model = android[1].trim();
    if (model.length > 1 && model !== 'K') return model.slice(0, 40);
  }
  if (/iPhone/.test(text)) return 'iPhone';
  if (/iPad/.test(text)) return 'iPad';
  if (/Android/.test(text)) return 'Android phone';
  return 'Phone';
}

export function isAppleMobile(agent) {
  return /iPhone|iPad/.test(String(agent ?? ''));
}

// '' when notifications can work here, else why not.
export function notificationTrouble({ serviceWorker, push, notification, agent, secure }) {
  if (serviceWorker && push && notification) return '';
  if (isAppleMobile(agent))
    return 'On an iPhone, add this page to the Home Screen first (Share, Add to Home Screen) and open it from there.';
  if (secure) return 'This browser cannot show notifications for a page that is closed.';
  return 'Notifications need the https address of your computer.';
}

// The service worker's notice for a push message: {title, options, target}.
export function pushNotice(text) {
  let data = {};
  try {
    const parsed = JSON.parse(text);
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) data = parsed;
  } catch {
    // not JSON: an empty message
  }
  const s = typeof data.s === 'string' && data.s ? data.s : '';
  let target = '#/';
  if (data.k === 'job' && s) target = `#/jobs/${encodeURIComponent(s)}`;
  else if (s) target = `#/s/${encodeURIComponent(s)}`;
  return {
    title: typeof data.t === 'string' && data.t ? data.t : 'Tallowbrook',
    options: {
      body: typeof data.b === 'string' ? data.b : '',
      tag: s || 'tallowbrook',
      renotify: true,
      icon: '/phone/icon-256.png',
      badge: '/phone/icon-256.png',
      data: { target },
    },
  };
}
