// The deletion failures that later scans leave out while they stand. Each entry is an object
// {hash, original, path, file_state}: the failed copy `path` of the kept copy `original` (both as
// the scan named them), its group's `hash`, and `file_state`, the back end's opaque record of the
// files when the failure happened. Only failures that would recur while those files stay as they
// are carry one. Every scan asks the back end (failures_standing) whether each entry still
// stands: a copy whose entry stands is left out of its group, and an entry that no longer
// stands (a file changed or is gone) is forgotten.
//
// Older versions stored bare group hashes here; they load without complaint, hide nothing, and
// are gone at the next write.
import type { RememberedFailure } from '../records/dedupe';
import { persistedAtom } from './persistedAtom';
import { checkFailedDeletes } from './storedTypes';

export const failedDeletesAtom = persistedAtom<RememberedFailure[]>(
  'failed_deletes',
  [],
  checkFailedDeletes,
);
