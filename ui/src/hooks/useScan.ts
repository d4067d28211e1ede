// Scans folders for duplicates. Groups whose deletion failed before are left out, as the list of
// failures stood when the scan was started: their files are known to resist being replaced.
import { useStore } from 'jotai';
import { useCallback } from 'react';

import { failedDeletesAtom } from '../atoms';
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { Mark, markNow } from '../timing/marks';
import type { Outcome } from './outcome';

export function useScan() {
  const store = useStore();
  return useCallback(
    async (dirs: string[]): Promise<Outcome<DuplicateGroup[]>> => {
      // Taken now but awaited only with the answer, so the scan is sent without waiting a turn.
      const failedAtStart = store.get(failedDeletesAtom);
      void Log.info(`Going to scan directories:" ${dirs.join(', ')}"`);
      try {
        markNow(Mark.scanSent);
        const groups = await invoke<DuplicateGroup[]>('scan_duplicates', { dirs });
        markNow(Mark.scanAnswered);
        if (groups.length === 0) {
          void Log.info('No duplicates found');
          return { ok: true, value: [] };
        }
        const failed = new Set(await failedAtStart);
        return { ok: true, value: groups.filter((group) => !failed.has(group.hash)) };
      } catch (error) {
        void Log.exception(error);
        return { ok: false, error };
      }
    },
    [store],
  );
}
