// Hashes of the groups whose deletion failed somewhere (repeats kept); later scans leave them out.
import { persistedAtom } from './persistedAtom';
import { checkFailedDeletes } from './storedTypes';

export const failedDeletesAtom = persistedAtom<string[]>('failed_deletes', [], checkFailedDeletes);
