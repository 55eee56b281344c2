// A chosen picture, scaled in a canvas: the photo itself (longest side at most 1,600 px, JPEG 0.85)
// and its thumbnail (120 px, JPEG 0.7).
import { PHOTO_MAX_SIDE, PHOTO_QUALITY, THUMB_QUALITY, THUMB_SIDE, scaledSize } from './compose_model.js';

const UNREADABLE = 'This photo could not be read.';

function loadImage(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const image = new Image();
    image.onload = () => resolve({ image, done: () => URL.revokeObjectURL(url) });
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error(UNREADABLE));
    };
    image.src = url;
  });
}

function encode(image, max, quality) {
  const { width, height } = scaledSize(image.naturalWidth, image.naturalHeight, max);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').drawImage(image, 0, 0, width, height);
  return canvas.toDataURL('image/jpeg', quality);
}

export async function readPhoto(file) {
  const { image, done } = await loadImage(file);
  try {
    if (!image.naturalWidth || !image.naturalHeight) throw new Error(UNREADABLE);
    const photo = encode(image, PHOTO_MAX_SIDE, PHOTO_QUALITY);
    const thumb = encode(image, THUMB_SIDE, THUMB_QUALITY);
    return { data: photo.slice(photo.indexOf(',') + 1), thumb };
  } finally {
    done();
  }
}
