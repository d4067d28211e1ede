// The run history as a tree grid: runs open into their groups, groups into the files linked in
// them. A checkbox column ticks runs and groups by the page's own rules (see selection.ts); the
// grid only shows the page's selection and reports clicks. Rows come in pages, so a run of tens of
// thousands of groups renders one page at a time. The lists are to be read, not searched: no
// sorting, filters, column menus or toolbar, and cells take no keyboard focus, so they draw no
// focus outline.
import Checkbox from '@mui/material/Checkbox';
import { useTheme } from '@mui/material/styles';
import type { TableRowProps } from '@mui/material/TableRow';
import {
  MaterialReactTable,
  useMaterialReactTable,
  type MRT_ColumnDef,
  type MRT_RowSelectionState,
} from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import { RowKind, type HistoryRow } from './buildHistoryRows';
import TreeCell from './TreeCell';

const NO_FOCUS_OUTLINE = { '&:focus, &:focus-visible': { outline: 'none' } } as const;

export const PAGE_SIZE = 25;

// What end-to-end tests and style rules find a row by.
const KIND_NAMES = { [RowKind.Run]: 'run', [RowKind.Group]: 'group', [RowKind.File]: 'file' };

interface HistoryGridProps {
  runs: HistoryRow[];
  rows: HistoryRow[];
  selection: readonly number[];
  restoring: boolean;
  loading: boolean;
  onToggleRow: (row: HistoryRow) => void;
  onToggleAll: () => void;
}

export default function HistoryGrid({
  runs,
  rows,
  selection,
  restoring,
  loading,
  onToggleRow,
  onToggleAll,
}: HistoryGridProps) {
  const { t } = useTranslation();
  const theme = useTheme();
  const localization = theme.gridLocalization;

  // Made with the grid, not when its code loads: the code loads in the web view's language, and
  // the program's own is applied only after that.
  const columns = useMemo<MRT_ColumnDef<HistoryRow>[]>(
    () => [{ accessorKey: 'size', header: t('screens.history.grid.size'), size: 140, grow: false }],
    [t],
  );
  const ticked = useMemo(() => new Set(selection), [selection]);
  const rowSelection = useMemo<MRT_RowSelectionState>(
    () =>
      Object.fromEntries(
        selection.flatMap((id) => {
          const row = rows[id];
          return row ? [[row.key, true]] : [];
        }),
      ),
    [selection, rows],
  );

  const table = useMaterialReactTable<HistoryRow>({
    columns,
    data: runs,
    localization,
    getRowId: (row) => row.key,
    getSubRows: (row) => row.subRows,
    enableExpanding: true,
    enableExpandAll: false,
    enableRowSelection: true,
    enableMultiRowSelection: true,
    enableSubRowSelection: false,
    state: { rowSelection, isLoading: loading },
    layoutMode: 'grid',
    enablePagination: true,
    initialState: {
      columnOrder: ['mrt-row-select', 'mrt-row-expand', 'size'],
      pagination: { pageIndex: 0, pageSize: PAGE_SIZE },
    },
    enableSorting: false,
    enableTopToolbar: false,
    positionToolbarAlertBanner: 'none',
    enableColumnActions: false,
    enableColumnFilters: false,
    enableFilters: false,
    enableGlobalFilter: false,
    enableHiding: false,
    enableKeyboardShortcuts: false,
    enableStickyHeader: true,
    displayColumnDefOptions: {
      'mrt-row-select': {
        size: 100,
        grow: false,
        Header: () => (
          <Checkbox
            checked={selection.length > 0}
            disabled={restoring}
            onChange={onToggleAll}
            slotProps={{ input: { 'aria-label': localization.toggleSelectAll } }}
          />
        ),
        Cell: ({ row }) => (
          <Checkbox
            checked={ticked.has(row.original.id)}
            disabled={restoring || row.original.kind === RowKind.File}
            onChange={() => {
              onToggleRow(row.original);
            }}
            slotProps={{ input: { 'aria-label': localization.toggleSelectRow } }}
          />
        ),
      },
      'mrt-row-expand': {
        header: t('screens.history.grid.group'),
        // Its width is the least it takes; it grows into all the room the other columns leave.
        size: 250,
        grow: true,
        Cell: ({ row, table }) => <TreeCell row={row} table={table} />,
        muiTableBodyCellProps: { className: 'grid-cell-text-shorten' },
      },
    },
    muiTableBodyRowProps: ({ row }) =>
      ({
        'data-row-kind': KIND_NAMES[row.original.kind],
        'data-row-id': row.original.id,
      }) as TableRowProps,
    muiTablePaperProps: {
      elevation: 0,
      sx: { flex: '1 1 0', minHeight: 0, display: 'flex', flexDirection: 'column' },
    },
    muiTableContainerProps: { sx: { flex: '1 1 0', minHeight: 0, maxHeight: 'none' } },
    muiTableHeadCellProps: { sx: NO_FOCUS_OUTLINE },
    muiTableBodyCellProps: { sx: NO_FOCUS_OUTLINE },
  });

  return <MaterialReactTable table={table} />;
}
