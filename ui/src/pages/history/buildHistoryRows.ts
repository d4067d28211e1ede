// The restore page's tree, built from the stored deletion runs: each run that still holds groups,
// then each of its groups followed by the files linked in it. Rows are numbered in build order
// (`id`, also the row's place in `rows`); a run's place in the stored list is kept in `key`, so
// the grid recognises a run or group again after a restore has taken other groups out. One pass
// over the runs, groups and files: a run can hold tens of thousands of groups.
import { formatSize } from '../../format/formatSize';
import type { DedupeFileGroup, DedupeRun, DeleteResult } from '../../records/dedupe';

export const RowKind = { Run: 0, Group: 1, File: 2 } as const;

export type RowKind = (typeof RowKind)[keyof typeof RowKind];

export interface HistoryRow {
  kind: RowKind;
  // From the root: the run's date text, then the group's kept copy, then the linked file's path.
  // Two runs can have the same date text, so the tree is held by ids, never by this path.
  path: string[];
  size: string;
  id: number;
  parentId?: number;
  run: DedupeRun;
  group?: DedupeFileGroup;
  file?: DeleteResult;
  // Unique among the rows and kept for the same run or group when other groups are removed.
  key: string;
  subRows: HistoryRow[];
}

export interface HistoryRows {
  // Every row in build order: rows[id] is the row with that id.
  rows: HistoryRow[];
  // The run rows, each holding its group rows, each holding its file rows.
  runs: HistoryRow[];
}

// The run's moment in the local date and time, written as usual in `language`, the page's
// language tag: the web view's own locale need not be the user's (it says en-US under a German
// LANG). A tag that the date functions refuse leaves the form to the web view's default.
export function runDateText(run: DedupeRun, language: string): string {
  const moment = new Date(run.date);
  try {
    return moment.toLocaleString(language);
  } catch {
    return moment.toLocaleString();
  }
}

// formatSize for a run of equal counts: the files of a group mostly share one size.
function sizeTexts(): (bytes: number) => string {
  let lastBytes = Number.NaN;
  let lastText = '';
  return (bytes) => {
    if (bytes !== lastBytes) {
      lastBytes = bytes;
      lastText = formatSize(bytes);
    }
    return lastText;
  };
}

export function buildHistoryRows(stored: readonly DedupeRun[], language: string): HistoryRows {
  const sizeText = sizeTexts();
  const rows: HistoryRow[] = [];
  const runs: HistoryRow[] = [];
  stored.forEach((run, runIndex) => {
    if (run.groups.length === 0) return;
    const date = runDateText(run, language);
    const runRow: HistoryRow = {
      kind: RowKind.Run,
      path: [date],
      size: formatSize(run.space_saved),
      id: rows.length,
      run,
      key: String(runIndex),
      subRows: [],
    };
    rows.push(runRow);
    runs.push(runRow);
    // A run may hold the same group twice (same hash and kept copy); the count tells them apart.
    const seen = new Map<string, number>();
    for (const group of run.groups) {
      const groupKey = `${runRow.key}/${group.hash}/${group.original}`;
      const repeat = seen.get(groupKey) ?? 0;
      seen.set(groupKey, repeat + 1);
      const groupRow: HistoryRow = {
        kind: RowKind.Group,
        path: [date, group.original],
        size: formatSize(group.space_saved),
        id: rows.length,
        parentId: runRow.id,
        run,
        group,
        key: `${groupKey}#${String(repeat)}`,
        subRows: [],
      };
      rows.push(groupRow);
      runRow.subRows.push(groupRow);
      group.linked.forEach((file, fileIndex) => {
        const fileRow: HistoryRow = {
          kind: RowKind.File,
          path: [date, group.original, file.path],
          size: sizeText(file.file_size),
          id: rows.length,
          parentId: groupRow.id,
          run,
          group,
          file,
          key: `${groupRow.key}/${String(fileIndex)}`,
          subRows: [],
        };
        rows.push(fileRow);
        groupRow.subRows.push(fileRow);
      });
    }
  });
  return { rows, runs };
}
