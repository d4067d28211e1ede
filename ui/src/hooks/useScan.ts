// Scans folders for duplicates. Copies whose deletion failed before, in a way that recurs while
// their files stay as they are, are left out as long as the back end finds those files unchanged;
// the remembered failures it no longer finds standing are forgotten (see standingFailures).
import { useStore } from 'jotai';
import { useCallback } from 'react';

import { failedDeletesAtom } from '../atoms';
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { RememberedFailure } from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { Mark, markNow } from '../timing/marks';
import type { Outcome } from './outcome';
import { askStanding, withoutStanding } from './standingFailures';

export function useScan() {
  const store = useStore();

  // The entries that stand; those that do not are written back without.
  const standingFailures = useCallback(async (): Promise<RememberedFailure[]> => {
    const entries = await store.get(failedDeletesAtom);
    const verdicts = await askStanding(entries);
    if (!verdicts) return [];
    const gone = new Set(entries.filter((_, index) => verdicts[index] === false));
    if (gone.size > 0) {
      // The list as it stands now, less exactly the entries found gone.
      const now = await store.get(failedDeletesAtom);
      void store.set(
        failedDeletesAtom,
        now.filter((entry) => !gone.has(entry)),
      );
    }
    return entries.filter((_, index) => verdicts[index] === true);
  }, [store]);

  return useCallback(
    async (dirs: string[]): Promise<Outcome<DuplicateGroup[]>> => {
      void Log.info(`Going to scan directories:" ${dirs.join(', ')}"`);
      let groups: DuplicateGroup[];
      let standing: RememberedFailure[];
      try {
        markNow(Mark.scanSent);
        groups = await invoke('scan_duplicates', { dirs });
        markNow(Mark.scanAnswered);
        // Checked after the scan, so the verdict is about the files as they are now.
        standing = await standingFailures();
      } catch (error) {
        void Log.exception(error);
        return { ok: false, error };
      }
      if (groups.length === 0) {
        void Log.info('No duplicates found');
        return { ok: true, value: [] };
      }
      return { ok: true, value: withoutStanding(groups, standing) };
    },
    [standingFailures],
  );
}
