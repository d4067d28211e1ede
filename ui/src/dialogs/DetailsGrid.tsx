// A details dialog's grid. Its first paint is the moment the dialog is open, marked for the
// benchmarks.
import { MaterialReactTable, type MRT_RowData, type MRT_TableInstance } from 'material-react-table';
import { useEffect } from 'react';

import { Mark, markPainted } from '../timing/marks';

interface DetailsGridProps<TData extends MRT_RowData> {
  table: MRT_TableInstance<TData>;
}

export default function DetailsGrid<TData extends MRT_RowData>({ table }: DetailsGridProps<TData>) {
  useEffect(() => {
    markPainted(Mark.detailsShown);
  }, []);
  return <MaterialReactTable table={table} />;
}
