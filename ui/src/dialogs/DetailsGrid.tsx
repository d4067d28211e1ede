// A details dialog's grid. The moment it is in the page (rendered and committed) and its first
// paint, the moment the dialog is open, are marked for the benchmarks, which tell the page's own
// work from the web view's painting by them.
import { MaterialReactTable, type MRT_RowData, type MRT_TableInstance } from 'material-react-table';
import { useEffect } from 'react';

import { Mark, markNow, markPainted } from '../timing/marks';

interface DetailsGridProps<TData extends MRT_RowData> {
  table: MRT_TableInstance<TData>;
}

export default function DetailsGrid<TData extends MRT_RowData>({ table }: DetailsGridProps<TData>) {
  useEffect(() => {
    markNow(Mark.detailsRendered);
    markPainted(Mark.detailsShown);
  }, []);
  return <MaterialReactTable table={table} />;
}
