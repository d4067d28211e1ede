// Every deletion run, oldest first; the restore page takes restored groups out of them again.
import type { DedupeRun } from '../records/dedupe';
import { persistedAtom } from './persistedAtom';
import { checkDedupeResults } from './storedTypes';

export const dedupeResultsAtom = persistedAtom<DedupeRun[]>(
  'dedupe_results',
  [],
  checkDedupeResults,
);
