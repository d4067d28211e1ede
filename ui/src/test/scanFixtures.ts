// Scan results for the page's tests: a group whose kept copy is `path` and whose copies are
// `path`.0, `path`.1, … each of `fileSize` bytes. Its extension is the path's own unless given;
// its hash is the path padded with zeros, so two groups of different paths never share one.
import type { DuplicateGroup } from '../records/duplicateGroup';

export interface GroupShape {
  extension?: string;
  copies?: number;
  fileSize?: number;
  hash?: string;
}

export function duplicateGroup(path: string, shape: GroupShape = {}): DuplicateGroup {
  const name = path.split('/').pop() ?? path;
  const copies = shape.copies ?? 1;
  const fileSize = shape.fileSize ?? 1_000_000;
  return {
    name,
    extension: shape.extension ?? (name.includes('.') ? (name.split('.').pop() ?? '') : ''),
    path,
    files: Array.from({ length: copies }, (_, i) => `${path}.${String(i)}`),
    file_size: fileSize,
    group_size: (copies + 1) * fileSize,
    duplicates_size: copies * fileSize,
    hash: shape.hash ?? path.padEnd(32, '0'),
  };
}
