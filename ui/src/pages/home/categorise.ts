// Sorts groups into the six kinds of file the home page shows, each list in input order.
import { isIn } from '../../records/fileCategories';

export interface Categories<T> {
  images: T[];
  documents: T[];
  audio: T[];
  videos: T[];
  archives: T[];
  other: T[];
}

export function emptyCategories<T>(): Categories<T> {
  return { images: [], documents: [], audio: [], videos: [], archives: [], other: [] };
}

export function categorise<T extends { extension: string }>(groups: readonly T[]): Categories<T> {
  const sorted = emptyCategories<T>();
  for (const group of groups) {
    const { extension } = group;
    if (isIn('images', extension)) sorted.images.push(group);
    else if (isIn('documents', extension)) sorted.documents.push(group);
    else if (isIn('audio', extension)) sorted.audio.push(group);
    else if (isIn('video', extension)) sorted.videos.push(group);
    else if (isIn('archives', extension)) sorted.archives.push(group);
    else sorted.other.push(group);
  }
  return sorted;
}
