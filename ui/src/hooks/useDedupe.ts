// Replaces the duplicates of the given groups by hard links, and records the run: in the history
// of runs (only groups that got links, since only those can be restored) and, for every failed
// file, its group's hash, so later scans leave that group out.
//
// A deletion is sent only once the history and the failures have loaded: a run that could not be
// added to them would be linked and never recorded. The back end keeps its own record of the run
// until told that the page has stored it (`run_recorded`), and puts a run the page never stored
// back into the history at the next start; so the page reports the run once its write of the
// history has succeeded, which may be a retry long after the answer (see persistedWrites).
import { useStore } from 'jotai';
import { useCallback } from 'react';

import { dedupeResultsAtom, failedDeletesAtom } from '../atoms';
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { DedupeResult, DedupeRun } from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { Mark, markNow } from '../timing/marks';
import type { Outcome } from './outcome';

function failedHashes(answer: DedupeResult): string[] {
  return answer.groups.flatMap((group) =>
    group.errors.flatMap((failure) =>
      failure.hash === undefined || failure.hash === null ? [] : [failure.hash],
    ),
  );
}

// A refusal is in the log already (every refused command is); the back end then keeps its record
// and restores the run into the history only if it is missing there.
function reportRecorded(runId: string | undefined): void {
  if (!runId) return;
  invoke('run_recorded', { run_id: runId }).catch(() => undefined);
}

export function useDedupe() {
  const store = useStore();
  return useCallback(
    async (groups: DuplicateGroup[]): Promise<Outcome<DedupeResult>> => {
      let answer: DedupeResult;
      try {
        await Promise.all([store.get(dedupeResultsAtom), store.get(failedDeletesAtom)]);
        markNow(Mark.dedupeSent);
        answer = await invoke<DedupeResult>('dedupe', { groups });
        markNow(Mark.dedupeAnswered);
      } catch (error) {
        void Log.exception(error);
        return { ok: false, error };
      }
      const hashes = failedHashes(answer);
      const kept: DedupeResult = {
        ...answer,
        groups: answer.groups.filter((group) => group.linked.length > 0),
      };
      const run: DedupeRun = { ...kept, date: new Date().toISOString() };
      // The lists as they stand now: a restore may have changed the history meanwhile.
      const stored = store.set(dedupeResultsAtom, [...(await store.get(dedupeResultsAtom)), run]);
      void stored.then(() => {
        reportRecorded(answer.run_id);
      });
      void store.set(failedDeletesAtom, [...(await store.get(failedDeletesAtom)), ...hashes]);
      if (hashes.length > 0) void Log.error(`Failed to delete: ${hashes.join(', ')}`);
      return { ok: true, value: kept };
    },
    [store],
  );
}
