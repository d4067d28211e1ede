// Gives the linked files of stored groups their own copies again, and takes the groups the back
// end is finished with out of the run history (see withoutRestored). The groups are sent exactly
// as they are stored. Files that could not be restored are logged, not shown: their groups stay in
// the history unless the back end reports them finished, and can be tried again.
import { useStore } from 'jotai';
import { useCallback } from 'react';

import { dedupeResultsAtom } from '../atoms';
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { DedupeFileGroup, FailedResult, RestoreResult } from '../records/dedupe';
import { Mark, markNow } from '../timing/marks';
import type { Outcome } from './outcome';
import { withoutRestored } from './withoutRestored';

function restoreFailureText(errors: readonly FailedResult[]): string {
  const entries = errors.map((error) => `[Path: ${error.path}, Error: ${error.reason_msg}]`);
  return `Failed to restore: ${entries.join(', ')}`;
}

export function useRestoreDuplicates() {
  const store = useStore();
  return useCallback(
    async (groups: DedupeFileGroup[]): Promise<Outcome<RestoreResult>> => {
      let answer: RestoreResult;
      try {
        markNow(Mark.restoreSent);
        answer = await invoke('restore_duplicates', { groups });
        markNow(Mark.restoreAnswered);
      } catch (error) {
        void Log.exception(error);
        return { ok: false, error };
      }
      if (answer.errors.length > 0) void Log.error(restoreFailureText(answer.errors));
      // The history as it stands now, not as it stood when the restore was sent.
      const runs = await store.get(dedupeResultsAtom);
      void store.set(dedupeResultsAtom, withoutRestored(runs, groups, answer.processed_groups));
      return { ok: true, value: answer };
    },
    [store],
  );
}
