// Replaces the duplicates of the given groups by hard links, and records the run: in the history
// of runs (only groups that got links, since only those can be restored) and, for every failed
// copy whose failure would recur while its files stay as they are, an entry that lets later scans
// leave that copy out while it stands (see failedDeletes). Every failure is logged and handed to
// the caller, which shows them; so is a failure to write the back end's own record of the run,
// which leaves the run linked but perhaps not undoable.
//
// A deletion is sent only once the history and the failures have loaded: a run that could not be
// added to them would be linked and never recorded. Once they have (as they have long since when
// the user can ask for a deletion), it is sent at once, in the turn of the call: a wait of any
// kind would let the page render its deleting view first, and the deletion would start only after
// that render. The back end keeps its own record of the run
// until told that the page has stored it (`run_recorded`), and puts a run the page never stored
// back into the history at the next start; so the page reports the run once its write of the
// history has succeeded, which may be a retry long after the answer (see persistedWrites).
import { useStore } from 'jotai';
import { useCallback } from 'react';

import { dedupeResultsAtom, failedDeletesAtom, loadState } from '../atoms';
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { DedupeResult, DedupeRun, FailedResult, RememberedFailure } from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { Mark, markNow } from '../timing/marks';
import type { Outcome } from './outcome';

// What a deletion gives the page: the run as the history keeps it, every copy (or group, when
// its kept copy failed) that could not be replaced, group after group, and why the back end's own
// record of the run could not be written, when it could not.
export interface DedupeReport {
  run: DedupeResult;
  failures: FailedResult[];
  recordError?: string;
}

function remembered(answer: DedupeResult): RememberedFailure[] {
  return answer.groups.flatMap((group) =>
    group.errors.flatMap((failure) =>
      failure.file_state === undefined || failure.file_state === null
        ? []
        : [
            {
              hash: failure.hash ?? group.hash,
              original: failure.original,
              path: failure.path,
              file_state: failure.file_state,
              reason: failure.reason,
              reason_msg: failure.reason_msg,
            },
          ],
    ),
  );
}

// An empty text counts as no error, as an empty run_id counts as no record: either way the back
// end has nothing to tell.
function recordErrorOf(answer: DedupeResult): string | undefined {
  return answer.record_error ? answer.record_error : undefined;
}

function dedupeFailureText(failures: readonly FailedResult[]): string {
  const entries = failures.map(
    (failure) => `[Path: ${failure.path}, Reason: ${failure.reason_msg}]`,
  );
  return `Failed to delete: ${entries.join(', ')}`;
}

// A new entry for a copy replaces an older one: only the latest state of its files counts.
function withEntries(
  stored: readonly RememberedFailure[],
  added: readonly RememberedFailure[],
): RememberedFailure[] {
  const key = (entry: RememberedFailure) => JSON.stringify([entry.original, entry.path]);
  const renewed = new Set(added.map(key));
  return [...stored.filter((entry) => !renewed.has(key(entry))), ...added];
}

// A refusal is in the log already (every refused command is); the back end then keeps its record
// and restores the run into the history only if it is missing there.
function reportRecorded(runId: string | undefined): void {
  if (!runId) return;
  invoke('run_recorded', { run_id: runId }).catch(() => undefined);
}

const historyLoad = loadState(dedupeResultsAtom);
const failuresLoad = loadState(failedDeletesAtom);

export function useDedupe() {
  const store = useStore();
  return useCallback(
    async (groups: DuplicateGroup[]): Promise<Outcome<DedupeReport>> => {
      let answer: DedupeResult;
      try {
        const loaded =
          store.get(historyLoad).state === 'loaded' && store.get(failuresLoad).state === 'loaded';
        if (!loaded) {
          await Promise.all([store.get(dedupeResultsAtom), store.get(failedDeletesAtom)]);
        }
        markNow(Mark.dedupeSent);
        answer = await invoke('dedupe', { groups });
        markNow(Mark.dedupeAnswered);
      } catch (error) {
        void Log.exception(error);
        return { ok: false, error };
      }
      const failures = answer.groups.flatMap((group) => group.errors);
      const entries = remembered(answer);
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
      void store.set(failedDeletesAtom, withEntries(await store.get(failedDeletesAtom), entries));
      if (failures.length > 0) void Log.error(dedupeFailureText(failures));
      const recordError = recordErrorOf(answer);
      if (recordError === undefined) return { ok: true, value: { run: kept, failures } };
      const runName = answer.run_id ? ` ${answer.run_id}` : '';
      void Log.error(`The record of deletion run${runName} could not be written: ${recordError}`);
      return { ok: true, value: { run: kept, failures, recordError } };
    },
    [store],
  );
}
