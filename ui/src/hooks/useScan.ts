// Scans folders for duplicates. Copies whose deletion failed before, in a way that recurs while
// their files stay as they are, are left out as long as the back end finds those files unchanged;
// the remembered failures it no longer finds standing are forgotten (see standingFailures). The
// answer says what was left out that way, and what the scan could not read (scan_gaps): a scan
// that did not look everywhere, or found copies it does not offer, must not read as complete.
import { useStore } from 'jotai';
import { useCallback } from 'react';

import { failedDeletesAtom } from '../atoms';
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { RememberedFailure } from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { NO_GAPS, readScanGaps, type ScanGaps } from '../records/scanGaps';
import { Mark, markNow } from '../timing/marks';
import type { Outcome } from './outcome';
import {
  askStanding,
  leftOutBy,
  NOTHING_LEFT_OUT,
  withoutStanding,
  type LeftOut,
} from './standingFailures';

export interface ScanAnswer {
  // The groups to offer: the scan's, less the copies left out.
  groups: DuplicateGroup[];
  leftOut: LeftOut;
  gaps: ScanGaps;
}

// What the scan could not read. A failed question proves nothing about the drives, and the
// groups found are sound all the same: the failure is logged and the scan shown without it.
async function askGaps(): Promise<ScanGaps> {
  let answer: unknown;
  try {
    answer = await invoke('scan_gaps');
  } catch (error) {
    void Log.warn(`Could not ask what the scan could not read (${String(error)})`);
    return NO_GAPS;
  }
  const gaps = readScanGaps(answer);
  if (gaps === undefined) {
    void Log.warn(`The scan's entries not read came as ${JSON.stringify(answer)}`);
    return NO_GAPS;
  }
  return gaps;
}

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
    async (dirs: string[]): Promise<Outcome<ScanAnswer>> => {
      void Log.info(`Going to scan directories:" ${dirs.join(', ')}"`);
      let groups: DuplicateGroup[];
      let standing: RememberedFailure[];
      let gaps: ScanGaps;
      try {
        markNow(Mark.scanSent);
        groups = await invoke('scan_duplicates', { dirs });
        markNow(Mark.scanAnswered);
        // Asked at once: the back end keeps them only until the next scan starts.
        gaps = await askGaps();
        // Checked after the scan, so the verdict is about the files as they are now.
        standing = await standingFailures();
      } catch (error) {
        void Log.exception(error);
        return { ok: false, error };
      }
      if (gaps.count > 0) {
        void Log.warn(`The scan could not read ${String(gaps.count)} folders or files`);
      }
      if (groups.length === 0) {
        void Log.info('No duplicates found');
        return { ok: true, value: { groups: [], leftOut: NOTHING_LEFT_OUT, gaps } };
      }
      const leftOut = leftOutBy(groups, standing);
      if (leftOut.copies.length > 0) {
        void Log.info(
          `${String(leftOut.copies.length)} copies left out: their deletion failed before and would fail again`,
        );
      }
      return { ok: true, value: { groups: withoutStanding(groups, standing), leftOut, gaps } };
    },
    [standingFailures],
  );
}
