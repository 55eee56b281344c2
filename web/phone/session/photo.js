// A chosen picture, scaled in a canvas: the photo itself (longest side at most 1,600 px, JPEG 0.85)
// and its thumbnail (120 px, JPEG 0.7).
import { PHOTO_MAX_SIDE, PHOTO_QUALITY, THUMB_QUALITY, THUMB_SIDE, scaledSize } from './compose_model.js';

const UNREADABLE = 'This photo could not be read.';

// The page's policy allows no blob: pictures: the file is decoded directly, else read as a data address.
async function loadImage(file) {
  if (typeof createImageBitmap === 'function') {
    try {
      const bitmap = await createImageBitmap(file);
      return { image: bitmap, width: bitmap.width, height: bitmap.height, done: () => bitmap.close() };
    } catch {
      // some browsers decode fewer formats this way
    }
  }
  const url = await new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(new Error(UNREADABLE));
    reader.readAsDataURL(file);
  });
  const image = await new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error(UNREADABLE));
    img.src = url;
  });
  return { image, width: image.naturalWidth, height: image.naturalHeight, done: () => {} };
}

function encode({ image, width: fullWidth, height: fullHeight }, max, quality) {
  const { width, height } = scaledSize(fullWidth, fullHeight, max);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').drawImage(image, 0, 0, width, height);
  return canvas.toDataURL('image/jpeg', quality);
}

export async function readPhoto(file) {
  const loaded = await loadImage(file);
  try {
    if (!loaded.width || !loaded.height) throw new Error(UNREADABLE);
    const photo = encode(loaded, PHOTO_MAX_SIDE, PHOTO_QUALITY);
    const thumb = encode(loaded, THUMB_SIDE, THUMB_QUALITY);
    return { data: photo.slice(photo.indexOf(',') + 1), thumb };
  } finally {
    loaded.done();
  }
}
