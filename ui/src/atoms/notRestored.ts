// The files the last restore could not restore, with the back end's reasons. Held only in memory,
// outside the restore page, so a user who left during the restore still finds them on coming back.
import { atom } from 'jotai';

import type { FailedResult } from '../records/dedupe';

export const notRestoredAtom = atom<FailedResult[]>([]);
