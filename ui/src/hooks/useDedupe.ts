// Replaces the duplicates of the given groups by hard links, and records the run: in the history
// of runs (only groups that got links, since only those can be restored) and, for every failed
// file, its group's hash, so later scans leave that group out.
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

export function useDedupe() {
  const store = useStore();
  return useCallback(
    async (groups: DuplicateGroup[]): Promise<Outcome<DedupeResult>> => {
      let answer: DedupeResult;
      try {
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
      void store.set(dedupeResultsAtom, [...(await store.get(dedupeResultsAtom)), run]);
      void store.set(failedDeletesAtom, [...(await store.get(failedDeletesAtom)), ...hashes]);
      if (hashes.length > 0) void Log.error(`Failed to delete: ${hashes.join(', ')}`);
      return { ok: true, value: kept };
    },
    [store],
  );
}
