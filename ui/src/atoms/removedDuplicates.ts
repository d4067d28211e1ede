// Read from the store like every other value; nothing in the page writes it.
import { persistedAtom } from './persistedAtom';
import { checkRemovedDuplicates } from './storedTypes';

export const removedDuplicatesAtom = persistedAtom<unknown[]>(
  'removed_duplicates',
  [],
  checkRemovedDuplicates,
);
