import {
  createTable,
  getCoreRowModel,
  getExpandedRowModel,
  getFilteredRowModel,
  getSortedRowModel,
  type ColumnDef,
  type Row,
  type Table,
  type TableOptionsResolved,
  type TableState,
  type Updater,
} from '@tanstack/react-table';
import { describe, expect, it } from 'vitest';

import { leanRowModels } from './leanRowModel';

interface Entry {
  name: string;
  size: number;
  locked?: boolean;
  parts?: Entry[];
}

const DATA: Entry[] = [
  { name: 'b.jpg', size: 30 },
  {
    name: 'a.mkv',
    size: 10,
    parts: [
      { name: 'a.part1', size: 4 },
      { name: 'a.part2', size: 6, locked: true },
    ],
  },
  { name: 'c.txt', size: 20, locked: true },
  { name: 'd.pdf', size: 20 },
];

// The columns of one grid, and how often it has worked out a row's value.
function columns() {
  const workedOut = { count: 0 };
  const defs: ColumnDef<Entry>[] = [
    { accessorKey: 'name' },
    {
      id: 'size',
      accessorFn: (entry) => {
        workedOut.count += 1;
        return entry.size * 2;
      },
    },
    { id: 'parts', accessorFn: (entry) => entry.parts?.length ?? 0 },
  ];
  return { defs, workedOut };
}

// A grid as the dialogs drive it: its state kept outside and handed back on every change.
type RowModels = Pick<TableOptionsResolved<Entry>, 'getCoreRowModel' | 'getSortedRowModel'>;

const LIBRARY: RowModels = {
  getCoreRowModel: getCoreRowModel(),
  getSortedRowModel: getSortedRowModel(),
};

function gridWith(rowModels: RowModels) {
  const { defs, workedOut } = columns();
  let state = {} as TableState;
  const options: TableOptionsResolved<Entry> = {
    data: DATA,
    columns: defs,
    ...rowModels,
    getExpandedRowModel: getExpandedRowModel(),
    getFilteredRowModel: getFilteredRowModel(),
    getSubRows: (entry) => entry.parts,
    getRowId: (entry) => entry.name,
    enableRowSelection: (row) => !row.original.locked,
    state,
    onStateChange: (update: Updater<TableState>) => {
      state = typeof update === 'function' ? update(state) : update;
      table.setOptions((previous) => ({ ...previous, state }));
    },
    renderFallbackValue: null,
  };
  const table = createTable(options);
  state = table.initialState;
  table.setOptions((previous) => ({ ...previous, state }));
  return { table, workedOut };
}

// Everything a row answers that the grid or the dialogs read.
function rowAnswers(row: Row<Entry>) {
  return {
    id: row.id,
    index: row.index,
    depth: row.depth,
    parentId: row.parentId,
    original: row.original.name,
    subRows: row.subRows.map((sub) => sub.id),
    leafRows: row.getLeafRows().map((leaf) => leaf.id),
    parentRows: row.getParentRows().map((parent) => parent.id),
    values: ['name', 'size', 'parts'].map((id) => row.getValue(id)),
    rendered: row.renderValue('name'),
    unique: row.getUniqueValues('size'),
    cells: row.getVisibleCells().map((cell) => [cell.column.id, cell.getValue(), cell.row.id]),
    selected: [row.getIsSelected(), row.getIsSomeSelected(), row.getIsAllSubRowsSelected()],
    abilities: [row.getCanSelect(), row.getCanSelectSubRows(), row.getCanMultiSelect()],
    expanded: [row.getIsExpanded(), row.getCanExpand(), row.getIsAllParentsExpanded()],
    grouped: [row.getIsGrouped(), row.getGroupingValue('name')],
    pinned: [row.getIsPinned(), row.getCanPin()],
  };
}

function gridAnswers(table: Table<Entry>) {
  return {
    rows: table.getRowModel().rows.map(rowAnswers),
    flat: table.getCoreRowModel().flatRows.map((row) => row.id),
    selected: table.getSelectedRowModel().flatRows.map((row) => row.id),
    all: [table.getIsAllRowsSelected(), table.getIsSomeRowsSelected()],
    page: [table.getIsAllPageRowsSelected(), table.getIsSomePageRowsSelected()],
    byId: table.getRow('a.part2').original.size,
  };
}

const sortBy = (id: string, desc: boolean) => (table: Table<Entry>) => {
  table.setSorting([{ id, desc }]);
};

describe('leanRowModels', () => {
  it.each<[string, ((table: Table<Entry>) => void)[]]>([
    ['as made', []],
    ['after sorting by a computed value, ties and all', [sortBy('size', true)]],
    ['after sorting by name', [sortBy('name', false)]],
    [
      'after ticking every row',
      [
        (table) => {
          table.toggleAllRowsSelected(true);
        },
      ],
    ],
    [
      'after ticking a row with parts, and unticking one',
      [
        (table) => {
          table.getRow('a.mkv').toggleSelected(true);
        },
        (table) => {
          table.getRow('a.part1').toggleSelected(false);
        },
      ],
    ],
    [
      'after ticking a row that cannot be',
      [
        (table) => {
          table.getRow('c.txt').toggleSelected();
        },
      ],
    ],
    [
      'after opening a row into its parts and ticking one by its handler',
      [
        (table) => {
          table.getRow('a.mkv').toggleExpanded();
        },
        (table) => {
          table.getRow('a.part1').getToggleSelectedHandler()({ target: { checked: true } });
        },
      ],
    ],
    [
      'after opening a row into its parts, then sorting them',
      [
        (table) => {
          table.getRow('a.mkv').toggleExpanded();
        },
        sortBy('size', true),
      ],
    ],
    ['after filtering by name', [(table) => table.getColumn('name')?.setFilterValue('a')]],
    [
      'after ticking all and then none',
      [
        (table) => {
          table.toggleAllRowsSelected(true);
        },
        (table) => {
          table.toggleAllRowsSelected(false);
        },
      ],
    ],
  ])('answers %s exactly as the library’s own rows', (__, steps) => {
    const library = gridWith(LIBRARY);
    const lean = gridWith(leanRowModels());
    for (const step of steps) {
      step(library.table);
      step(lean.table);
    }
    expect(gridAnswers(lean.table)).toEqual(gridAnswers(library.table));
    expect(gridAnswers(lean.table)).toEqual(gridAnswers(library.table));
    expect(lean.table.getState()).toEqual(library.table.getState());
    // Each row's value once, however often and through whichever row it is asked for.
    expect(lean.workedOut.count).toBe(library.workedOut.count);
  });

  it('makes the library’s own row only for a row asked for more than its place and value', () => {
    const { table } = gridWith(leanRowModels());
    table.setSorting([{ id: 'size', desc: false }]);
    expect(table.getIsAllRowsSelected()).toBe(false);
    table.toggleAllRowsSelected(true);
    const made = () =>
      table
        .getCoreRowModel()
        .flatRows.filter((row) => Object.prototype.hasOwnProperty.call(row, 'full')).length;
    expect(made()).toBe(0);
    const first = table.getRowModel().rows[0];
    expect(first?.getVisibleCells().map((cell) => cell.getValue())).toEqual(['a.mkv', 20, 2]);
    expect(made()).toBe(1);
  });

  it('makes its rows anew only when the data changes', () => {
    const { table } = gridWith(leanRowModels());
    const rows = table.getCoreRowModel().rows;
    table.setSorting([{ id: 'name', desc: true }]);
    expect(table.getCoreRowModel().rows).toBe(rows);
    table.setOptions((previous) => ({ ...previous, data: DATA.slice(1) }));
    expect(table.getCoreRowModel().rows.map((row) => row.id)).toEqual(['a.mkv', 'c.txt', 'd.pdf']);
  });
});
