// The message box's text with its photos, the pending bubble, and the sizes photos are scaled to.
// No DOM here.
import { withPhotoLines } from '../../shared/model.js';

export const PHOTO_MAX_SIDE = 1600;
export const PHOTO_QUALITY = 0.85;
export const THUMB_SIDE = 120;
export const THUMB_QUALITY = 0.7;
export const PHOTOS_HELD = 4;
const BUBBLE_MATCH_MS = 5000;
const BUBBLE_KEEP_MS = 30000;

// The size that keeps the longest side at most `max`; never larger than the picture.
export function scaledSize(width, height, max) {
  const scale = Math.min(1, max / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// What Send sends, or '' for nothing.
export function messageToSend(text, photoPaths) {
  return withPhotoLines(text, photoPaths);
}

export function bubbleText(text, photoCount) {
  const trimmed = String(text ?? '').trim();
  if (trimmed) return trimmed;
  return photoCount === 1 ? '1 photo' : `${photoCount} photos`;
}

// The pending bubble stays until the chat holds a message of "you" no earlier than 5 s before the
// send, or for 30 s.
export function pendingShown(pending, session, msgs, now) {
  if (!pending || pending.session !== session) return false;
  if (now - pending.at >= BUBBLE_KEEP_MS) return false;
  return !(msgs ?? []).some((m) => m.who === 'you' && (m.ms ?? 0) >= pending.at - BUBBLE_MATCH_MS);
}

// A photo more can be added while none is being added, fewer than four are held, and the phone is
// connected.
export function canAddPhoto(held, adding, on) {
  return !adding && held < PHOTOS_HELD && on;
}

// What is written and not sent yet, per session, and the bubble of the last message sent: held
// while the page lives.
export class Drafts {
  #texts = new Map();
  #photos = new Map();
  pending = null; // {session, text, at}

  text(session) {
    return this.#texts.get(session) ?? '';
  }

  setText(session, text) {
    this.#texts.set(session, text);
  }

  // The photos held for the session's message: {path, thumb}, to add to and take from.
  photos(session) {
    if (!this.#photos.has(session)) this.#photos.set(session, []);
    return this.#photos.get(session);
  }

  // A message went: its bubble stands in the chat until the conversation holds it; the draft goes.
  sent(session, typed, photoCount, at) {
    this.pending = { session, text: bubbleText(typed, photoCount), at };
    this.#texts.delete(session);
    this.#photos.set(session, []);
  }

  // The bubble to show in the session's chat, or null.
  pendingIn(session, msgs, now) {
    return pendingShown(this.pending, session, msgs, now) ? this.pending : null;
  }
}
