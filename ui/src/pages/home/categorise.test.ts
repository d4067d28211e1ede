import { describe, expect, it } from 'vitest';

import type { DuplicateGroup } from '../../records/duplicateGroup';
import { categorise, emptyCategories } from './categorise';
import { dedupeList } from './dedupeList';

function group(path: string, extension: string): DuplicateGroup {
  return {
    name: path.split('/').pop() ?? path,
    extension,
    path,
    files: [`${path}.copy`],
    file_size: 1_000_000,
    group_size: 2_000_000,
    duplicates_size: 1_000_000,
    hash: '0123456789abcdef0123456789abcdef',
  };
}

const NONE = { images: 0, documents: 0, audio: 0, videos: 0, archives: 0, other: 0 };

describe('categorise', () => {
  it.each([
    ['jpg', 'images'],
    ['svg', 'images'],
    ['heif', 'images'],
    ['pdf', 'documents'],
    ['tex', 'documents'],
    ['flac', 'audio'],
    ['mkv', 'videos'],
    ['webm', 'videos'],
    ['7z', 'archives'],
    ['iso', 'archives'],
    ['other', 'other'],
    // Unknown, and matched exactly: no lower-casing, no near matches.
    ['heic', 'other'],
    ['JPG', 'other'],
    ['tar.gz', 'other'],
    ['', 'other'],
  ] as const)('puts .%s into %s', (extension, category) => {
    const sorted = categorise([group(`/a/file.${extension}`, extension)]);
    const sizes = Object.entries(sorted).map(([name, list]: [string, DuplicateGroup[]]) => [
      name,
      list.length,
    ]);
    expect(Object.fromEntries(sizes)).toEqual({ ...NONE, [category]: 1 });
  });

  it('keeps the input order within each list', () => {
    const groups = [group('/b.png', 'png'), group('/c.txt', 'txt'), group('/a.jpg', 'jpg')];
    expect(categorise(groups).images.map((g) => g.path)).toEqual(['/b.png', '/a.jpg']);
  });
});

describe('dedupeList', () => {
  it('joins archives, audio, documents, images, other, videos in that order', () => {
    const sorted = emptyCategories<DuplicateGroup>();
    sorted.videos.push(group('/v.mp4', 'mp4'));
    sorted.images.push(group('/i.jpg', 'jpg'));
    sorted.other.push(group('/o.heic', 'heic'));
    sorted.archives.push(group('/z.zip', 'zip'));
    sorted.documents.push(group('/d.pdf', 'pdf'));
    sorted.audio.push(group('/a.mp3', 'mp3'));
    expect(dedupeList(sorted).map((g) => g.path)).toEqual([
      '/z.zip',
      '/a.mp3',
      '/d.pdf',
      '/i.jpg',
      '/o.heic',
      '/v.mp4',
    ]);
  });

  it('names a kept copy once: the first group with it wins', () => {
    const sorted = emptyCategories<DuplicateGroup>();
    const inAudio = { ...group('/same', 'mp3'), hash: 'a'.repeat(32) };
    const inImages = { ...group('/same', 'jpg'), hash: 'b'.repeat(32) };
    sorted.images.push(inImages, group('/x.jpg', 'jpg'));
    sorted.audio.push(inAudio);
    expect(dedupeList(sorted)).toEqual([inAudio, sorted.images[1]]);
  });

  it('is empty when every group was spared', () => {
    expect(dedupeList(emptyCategories())).toEqual([]);
  });
});
