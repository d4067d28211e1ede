// What the grids of the details dialogs share. A category can hold tens of thousands of entries,
// so only the rows in view are rendered (row virtualisation), and the grid scrolls inside the space
// the dialog leaves it instead of paging. The lists are to be read, not searched: no toolbars,
// column menus or filters, and cells that take no keyboard focus and so draw no focus outline.
// The grid is shown with DetailsGrid, which needs the virtualiser's handle given here.
import { useTheme } from '@mui/material/styles';
import type { MRT_RowData, MRT_RowVirtualizer, MRT_TableOptions } from 'material-react-table';
import { useRef } from 'react';

const NO_FOCUS_OUTLINE = { '&:focus, &:focus-visible': { outline: 'none' } } as const;

export function useDetailsGridOptions<TData extends MRT_RowData>(): Partial<
  MRT_TableOptions<TData>
> {
  const theme = useTheme();
  const rowVirtualizer = useRef<MRT_RowVirtualizer>(null);
  return {
    localization: theme.gridLocalization,
    layoutMode: 'grid',
    enableRowVirtualization: true,
    rowVirtualizerInstanceRef: rowVirtualizer,
    enablePagination: false,
    enableTopToolbar: false,
    enableBottomToolbar: false,
    enableColumnActions: false,
    enableColumnFilters: false,
    enableFilters: false,
    enableGlobalFilter: false,
    enableHiding: false,
    enableKeyboardShortcuts: false,
    enableStickyHeader: true,
    muiTablePaperProps: {
      elevation: 0,
      sx: { flex: '1 1 0', minHeight: 0, display: 'flex', flexDirection: 'column' },
    },
    muiTableContainerProps: { sx: { flex: '1 1 0', minHeight: 0, maxHeight: 'none' } },
    muiTableHeadCellProps: { sx: NO_FOCUS_OUTLINE },
    muiTableBodyCellProps: { sx: NO_FOCUS_OUTLINE },
  };
}
