// A details dialog's grid. Its row virtualiser looks for the scroll box while the grid's body
// mounts, before the grid has attached that box, and finds nothing: left alone, the grid shows no
// rows until something else renders its body again. Measuring once the grid is in the page (its
// effects run after every ref of the grid is attached) renders the body with the box. The first
// paint after that is the moment the dialog is open, marked for the benchmarks.
import { MaterialReactTable, type MRT_RowData, type MRT_TableInstance } from 'material-react-table';
import { useEffect } from 'react';

import { Mark, markPainted } from '../timing/marks';

interface DetailsGridProps<TData extends MRT_RowData> {
  table: MRT_TableInstance<TData>;
}

export default function DetailsGrid<TData extends MRT_RowData>({ table }: DetailsGridProps<TData>) {
  useEffect(() => {
    table.options.rowVirtualizerInstanceRef?.current?.measure();
  }, [table]);
  useEffect(() => {
    markPainted(Mark.detailsShown);
  }, []);
  return <MaterialReactTable table={table} />;
}
