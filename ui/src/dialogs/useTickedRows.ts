// The grid keeps its ticked rows as a set of ids, which forgets when each was ticked; the scan
// details answer in ticking order, so the ids are kept as a list here and the grid is shown a set
// made from it. A newly ticked id goes to the end, an unticked one leaves the list, and ids ticked
// together ("select all") follow in the order the grid reports them.
import type { MRT_RowSelectionState, MRT_Updater } from 'material-react-table';
import { useCallback, useMemo, useState } from 'react';

// A plain loop: a list of pairs first (Object.fromEntries) costs a short-lived array per row,
// which for every group of a large scan is felt when the dialog opens.
function selectionOf(ids: readonly string[]): MRT_RowSelectionState {
  const selection: MRT_RowSelectionState = {};
  for (const id of ids) selection[id] = true;
  return selection;
}

function nextTicked(previous: readonly string[], selection: MRT_RowSelectionState): string[] {
  const before = new Set(previous);
  const stillTicked = previous.filter((id) => selection[id]);
  const newlyTicked = Object.keys(selection).filter((id) => selection[id] && !before.has(id));
  return [...stillTicked, ...newlyTicked];
}

export function useTickedRows(initial: () => string[]) {
  const [ticked, setTicked] = useState(initial);
  const rowSelection = useMemo(() => selectionOf(ticked), [ticked]);
  const onRowSelectionChange = useCallback((update: MRT_Updater<MRT_RowSelectionState>) => {
    setTicked((previous) =>
      nextTicked(previous, typeof update === 'function' ? update(selectionOf(previous)) : update),
    );
  }, []);
  return { ticked, rowSelection, onRowSelectionChange };
}
