// Hashes of the groups whose deletion failed somewhere (repeats kept); later scans leave them out.
import { persistedAtom } from './persistedAtom';

export const failedDeletesAtom = persistedAtom<string[]>('failed_deletes', []);
