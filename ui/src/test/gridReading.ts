// Reads a data grid as a person sees it: each body row as a record of its cells' texts under the
// texts of their column headers. Detail panels, which span the whole row, are left out.
import { within } from '@testing-library/react';
import type { MRT_Localization } from 'material-react-table';

export type GridRecord = Record<string, string>;

function textOf(element: Element): string {
  return (element.textContent ?? '').trim();
}

// A header's own text, without the sort button's badge beside it.
function headerText(header: HTMLElement): string {
  return textOf(header.querySelector('.Mui-TableHeadCell-Content-Wrapper') ?? header);
}

export function gridRows(grid: HTMLElement): HTMLElement[] {
  return within(grid)
    .getAllByRole('row')
    .filter((row) => within(row).queryAllByRole('cell').length > 1);
}

export function gridRecords(grid: HTMLElement): GridRecord[] {
  const headers = within(grid).getAllByRole('columnheader').map(headerText);
  return gridRows(grid).map((row) => {
    const cells = within(row).getAllByRole('cell').map(textOf);
    return Object.fromEntries(
      headers.flatMap((header, index) => (header ? [[header, cells[index] ?? '']] : [])),
    );
  });
}

export function gridHeaders(grid: HTMLElement): string[] {
  return within(grid).getAllByRole('columnheader').map(headerText);
}

// The body row that shows `text` in one of its cells.
export function gridRowWith(grid: HTMLElement, text: string): HTMLElement {
  const row = within(grid).getByRole('cell', { name: text }).closest('tr');
  if (!row) throw new Error(`no row shows ${text}`);
  return row;
}

// The grid's column menus, filter and search controls that are on screen.
export function gridMenusAndFilters(
  container: HTMLElement,
  localization: MRT_Localization,
): HTMLElement[] {
  const labels = [
    localization.columnActions,
    localization.showHideFilters,
    localization.showHideSearch,
    localization.changeFilterMode,
    localization.clearFilter,
  ];
  return [
    ...labels.flatMap((name) => within(container).queryAllByRole('button', { name })),
    ...within(container).queryAllByRole('textbox'),
  ];
}
