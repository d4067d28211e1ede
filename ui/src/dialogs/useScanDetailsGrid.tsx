// The scan details' grid: one row per duplicate group (its name, how many copies, the space they
// all take), ticked rows kept in ticking order, and each row opening into its copies' paths.
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useEffect, useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import CustomDetailPanelToggle from '../components/CustomDetailPanelToggle';
import VisibleText from '../components/VisibleText';
import { formatSize } from '../format/formatSize';
import type { DuplicateGroup } from '../records/duplicateGroup';
import DuplicateGroupFiles from './DuplicateGroupFiles';
import { useDetailsGridOptions } from './useDetailsGridOptions';
import { useTickedRows } from './useTickedRows';

// The space all copies take, the kept one included. A record without the kept copy's size counts
// the duplicates alone.
function spaceTaken(group: DuplicateGroup): number {
  return group.duplicates_size + (Number.isFinite(group.file_size) ? group.file_size : 0);
}

// Whether such a grid has been in the page yet (its code has run and its styles are in place).
let gridShownBefore = false;
export function scanDetailsGridShownBefore(): boolean {
  return gridShownBefore;
}

export function useScanDetailsGrid(groups: DuplicateGroup[]) {
  const { t } = useTranslation();
  useEffect(() => {
    gridShownBefore = true;
  }, []);
  const gridOptions = useDetailsGridOptions<DuplicateGroup>();
  const { ticked, rowSelection, onRowSelectionChange } = useTickedRows(() =>
    groups.map((group) => group.path),
  );

  const columns = useMemo<MRT_ColumnDef<DuplicateGroup>[]>(
    () => [
      {
        accessorKey: 'name',
        header: t('dialogs.scan-details.grid.file'),
        size: 300,
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
      {
        id: 'files',
        accessorFn: (group) => group.files.length + 1,
        header: t('dialogs.scan-details.grid.files'),
        size: 120,
        grow: false,
      },
      {
        id: 'duplicates_size',
        accessorFn: spaceTaken,
        header: t('dialogs.scan-details.grid.size'),
        size: 140,
        grow: false,
        Cell: ({ cell }) => formatSize(cell.getValue<number>()),
      },
    ],
    [t],
  );

  const table = useMaterialReactTable({
    ...gridOptions,
    columns,
    data: groups,
    getRowId: (row) => row.path,
    enableRowSelection: true,
    state: { rowSelection },
    onRowSelectionChange,
    renderDetailPanel: ({ row }) => <DuplicateGroupFiles group={row.original} />,
    enableExpandAll: false,
    positionExpandColumn: 'last',
    displayColumnDefOptions: {
      'mrt-row-expand': {
        header: t('dialogs.scan-details.grid.details'),
        size: 120,
        grow: false,
        Cell: ({ row, table }) => <CustomDetailPanelToggle row={row} table={table} />,
      },
    },
  });
  return { table, ticked };
}
