// Every deletion run, oldest first; the restore page takes restored groups out of them again.
import type { DedupeRun } from '../records/dedupe';
import { persistedAtom } from './persistedAtom';
import { writeByAppending } from './persistedWrites';
import { checkDedupeResults } from './storedTypes';

// A deletion adds its run at the end: only that run travels to the store.
writeByAppending('dedupe_results');

export const dedupeResultsAtom = persistedAtom<DedupeRun[]>(
  'dedupe_results',
  [],
  checkDedupeResults,
);
