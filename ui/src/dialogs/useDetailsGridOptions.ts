// What the grids of the details dialogs share. A category can hold tens of thousands of entries,
// so only the rows in view are rendered (row virtualisation), a row is a plain record until it is
// shown (leanRowModels), and the grid scrolls inside the space the dialog leaves it instead of
// paging. The lists are to be read, not searched: no toolbars, column menus or filters, and cells
// that take no keyboard focus and so draw no focus outline.
// The grid is shown with DetailsGrid.
import { useTheme, type Theme } from '@mui/material/styles';
import type { MRT_RowData, MRT_TableInstance, MRT_TableOptions } from 'material-react-table';

import { leanRowModels } from './leanRowModel';

const NO_FOCUS_OUTLINE = { '&:focus, &:focus-visible': { outline: 'none' } } as const;

// The height of a row with one line of text in the grid's density: the cell's padding of 1rem
// above and below, a line of body text and the row's border of 1px, in whole pixels as rows are
// measured. Each row the virtualiser finds of another height than it expected makes it place all
// rows after it anew and render the grid once more, which on opening a list of thousands costs
// more than the rows themselves; so the estimate is the height most rows have, and only the
// others (a long name on two lines, an open detail panel) are placed anew as they come into view.
export function plainRowHeight(theme: Theme): number {
  const rem = theme.typography.htmlFontSize;
  const text = theme.typography.body2;
  const line = parseFloat(String(text.fontSize)) * rem * Number(text.lineHeight);
  return Math.round(2 * rem + line + 1);
}

export function useDetailsGridOptions<TData extends MRT_RowData>(): Partial<
  MRT_TableOptions<TData>
> {
  const theme = useTheme();
  const rowHeight = plainRowHeight(theme);
  return {
    localization: theme.gridLocalization,
    ...leanRowModels<TData>(),
    layoutMode: 'grid',
    enableRowVirtualization: true,
    rowVirtualizerOptions: ({ table }: { table: MRT_TableInstance<TData> }) => ({
      // With detail panels every row is followed by its panel's row, empty while it is closed.
      estimateSize: table.options.renderDetailPanel
        ? (index: number) => (index % 2 === 1 ? 0 : rowHeight)
        : () => rowHeight,
      // Whole pixels, as the virtualiser measures by itself: text lines are fractions of a pixel
      // high, and a fraction would set every row apart from the estimate.
      measureElement: (element: Element) => Math.round(element.getBoundingClientRect().height),
      // The grid's first render comes before its scroll box is in the page; sized as the window
      // until then, it renders the rows in view at once instead of none.
      initialRect: { width: window.innerWidth, height: window.innerHeight },
    }),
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
