// One group of identical files as `scan_duplicates` answers it: the kept copy (`path`, `name`)
// and the other copies (`files`), all of `file_size` bytes.
export interface DuplicateGroup {
  name: string;
  extension: string;
  path: string;
  files: string[];
  file_size: number;
  group_size: number;
  duplicates_size: number;
  hash: string;
}
