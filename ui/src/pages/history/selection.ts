// The ticking rules of the restore page. The selection is a list of row ids in the order they
// were ticked, with no id twice; the groups are restored in that order. Only runs and groups can
// be ticked. A run ticks and unticks its groups with it; a group is ticked on its own, so a run
// stays ticked when one of its groups is unticked.
import { RowKind, type HistoryRow } from './buildHistoryRows';
import type { DedupeFileGroup } from '../../records/dedupe';

export type Selection = readonly number[];

export function toggleRow(selection: Selection, row: HistoryRow): number[] {
  switch (row.kind) {
    case RowKind.Run: {
      const groupIds = row.subRows.map((group) => group.id);
      if (selection.includes(row.id)) {
        const leaving = new Set([row.id, ...groupIds]);
        return selection.filter((id) => !leaving.has(id));
      }
      const ticked = new Set(selection);
      return [...selection, ...groupIds.filter((id) => !ticked.has(id)), row.id];
    }
    case RowKind.Group:
      return selection.includes(row.id)
        ? selection.filter((id) => id !== row.id)
        : [...selection, row.id];
    default:
      return [...selection];
  }
}

// The header's box: it empties a selection, or ticks every run and group.
export function toggleAll(selection: Selection, rows: readonly HistoryRow[]): number[] {
  if (selection.length > 0) return [];
  return rows.filter((row) => row.kind !== RowKind.File).map((row) => row.id);
}

// The groups of the ticked group rows, in ticking order, exactly as stored.
export function selectedGroups(
  selection: Selection,
  rows: readonly HistoryRow[],
): DedupeFileGroup[] {
  return selection.flatMap((id) => {
    const row = rows[id];
    return row?.kind === RowKind.Group && row.group ? [row.group] : [];
  });
}
