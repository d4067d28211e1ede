// Small deletion runs for the restore page's tests: a group is named by a letter, which gives its
// hash (32 times the letter) and its kept copy (/kept/<letter>.jpg); its linked files are given as
// paths, each of `fileSize` bytes.
import type { DedupeFileGroup, DedupeRun, DeleteResult } from '../records/dedupe';

export function hashOf(letter: string): string {
  return letter.repeat(32);
}

export function linkedFile(original: string, path: string, fileSize = 1000): DeleteResult {
  return {
    original,
    path,
    date: '2026-12-14T20:00:00.123+01:00',
    file_extension: 'jpg',
    file_size: fileSize,
  };
}

export function fileGroup(letter: string, paths: string[], fileSize = 1000): DedupeFileGroup {
  const original = `/kept/${letter}.jpg`;
  return {
    extension: 'jpg',
    original,
    linked: paths.map((path) => linkedFile(original, path, fileSize)),
    errors: [],
    file_size: 0,
    space_saved: fileSize * paths.length,
    hash: hashOf(letter),
  };
}

export function dedupeRun(date: string, groups: DedupeFileGroup[], spaceSaved?: number): DedupeRun {
  return {
    date,
    space_saved: spaceSaved ?? groups.reduce((total, group) => total + group.space_saved, 0),
    groups,
  };
}
