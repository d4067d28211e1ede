// The grid's rows, made cheaply for long lists. The grid library makes each row an object with
// some forty methods of its own (closures, and memo caches for its cells); for a list of ten
// thousand groups that is most of the cost of opening a details dialog, and as much again in
// garbage, although only the rows in view are ever asked for their cells or state. Here a row is
// a plain record (its id, place and data) whose methods come from one prototype per grid: the few
// asked of every row (whether it can be ticked, its value for sorting) answer directly, as the
// library's would; any other call first makes the library's own row for it, once, and hands the
// call on. The library's row shares the record's caches, so a value is worked out once.
//
// `leanRowModels()` gives both row models a grid needs in place of the library's: the rows as
// made, and the rows sorted (the library sorts copies of the rows, which lose the prototype).
import {
  createRow,
  getSortedRowModel,
  type Row,
  type RowData,
  type RowModel,
  type Table,
} from '@tanstack/react-table';

// What a lean row holds itself; everything else is reached through its prototype.
interface LeanRow<TData extends RowData> {
  id: string;
  index: number;
  original: TData;
  depth: number;
  parentId: string | undefined;
  subRows: Row<TData>[];
  originalSubRows?: readonly TData[];
  _valuesCache: Record<string, unknown>;
  getValue: (columnId: string) => unknown;
  // The library's own row, once asked for.
  full?: Row<TData>;
  // For a sorted copy: the row it was copied from, whose library row it answers with, as the
  // library's copies answer with the closures of the row they were copied from.
  origin?: LeanRow<TData>;
}

// The caches and filter results a row keeps as data: the library's row, once made, uses the lean
// row's own objects, so whatever one of them stores the other sees. All but the values' cache are
// made on first use; that one is the row's own from the start, as sorted copies share it.
const SHARED_STATE = [
  '_valuesCache',
  '_uniqueValuesCache',
  '_groupingValuesCache',
  'columnFilters',
  'columnFiltersMeta',
] as const;

function fullRow<TData extends RowData>(lean: LeanRow<TData>, table: Table<TData>): Row<TData> {
  if (lean.origin) return fullRow(lean.origin, table);
  if (lean.full) return lean.full;
  const full = createRow(
    table,
    lean.id,
    lean.original,
    lean.index,
    lean.depth,
    lean.subRows,
    lean.parentId,
  );
  const target = full as unknown as Record<string, unknown>;
  const source = lean as unknown as Record<string, unknown>;
  for (const key of SHARED_STATE) target[key] = source[key];
  if (lean.originalSubRows) full.originalSubRows = lean.originalSubRows as TData[];
  lean.full = full;
  return full;
}

type Method = (...args: unknown[]) => unknown;

interface LeanParts<TData extends RowData> {
  prototype: object;
  // Own to every row rather than on the prototype: the library sorts copies of the rows and asks
  // them for their values while it sorts, before their prototype can be put back.
  getValue: (this: LeanRow<TData>, columnId: string) => unknown;
}

function leanParts<TData extends RowData>(table: Table<TData>): LeanParts<TData> {
  const prototype: Record<string, Method> = {};
  // The method names of the library's row, read from one made for nothing.
  const probe = createRow(table, '', undefined as TData, -1, 0) as unknown as Record<
    string,
    unknown
  >;
  for (const [name, value] of Object.entries(probe)) {
    if (typeof value !== 'function') continue;
    prototype[name] = function (this: LeanRow<TData>, ...args: unknown[]) {
      const full = fullRow(this, table) as unknown as Record<string, Method>;
      return (full[name] as Method).apply(full, args);
    };
  }
  // Asked of every row when the grid shows whether all rows are ticked, or ticks them all.
  const ability = (
    option: boolean | ((row: Row<TData>) => boolean) | undefined,
    row: Row<TData>,
  ): boolean => (typeof option === 'function' ? option(row) : (option ?? true));
  prototype.getCanSelect = function (this: Row<TData>) {
    return ability(table.options.enableRowSelection, this);
  };
  prototype.getCanSelectSubRows = function (this: Row<TData>) {
    return ability(table.options.enableSubRowSelection, this);
  };
  prototype.getCanMultiSelect = function (this: Row<TData>) {
    return ability(table.options.enableMultiRowSelection, this);
  };
  for (const key of SHARED_STATE.slice(1)) {
    const own = (row: object, value: unknown) => {
      Object.defineProperty(row, key, {
        value,
        writable: true,
        enumerable: true,
        configurable: true,
      });
      return value;
    };
    Object.defineProperty(prototype, key, {
      get(this: object) {
        return own(this, {});
      },
      set(this: object, value: unknown) {
        own(this, value);
      },
    });
  }
  const getValue = function (this: LeanRow<TData>, columnId: string) {
    const cache = this._valuesCache;
    if (Object.prototype.hasOwnProperty.call(cache, columnId)) return cache[columnId];
    const column = table.getColumn(columnId);
    if (!column?.accessorFn) return undefined;
    const value = column.accessorFn(this.original, this.index);
    cache[columnId] = value;
    return value;
  };
  return { prototype, getValue };
}

const partsOfGrid = new WeakMap<object, LeanParts<never>>();

function partsOf<TData extends RowData>(table: Table<TData>): LeanParts<TData> {
  let parts = partsOfGrid.get(table) as LeanParts<TData> | undefined;
  if (!parts) {
    parts = leanParts(table);
    partsOfGrid.set(table, parts as unknown as LeanParts<never>);
  }
  return parts;
}

function coreRowModel<TData extends RowData>(table: Table<TData>): () => RowModel<TData> {
  let madeFor: readonly TData[] | undefined;
  let model: RowModel<TData> = { rows: [], flatRows: [], rowsById: {} };
  return () => {
    const data = table.options.data;
    if (data === madeFor) return model;
    const { prototype, getValue } = partsOf(table);
    const made: RowModel<TData> = { rows: [], flatRows: [], rowsById: {} };
    const access = (originals: readonly TData[], depth: number, parent?: LeanRow<TData>) => {
      const rows: Row<TData>[] = [];
      for (let index = 0; index < originals.length; index++) {
        const original = originals[index] as TData;
        const row = Object.create(prototype) as LeanRow<TData>;
        row.id = table._getRowId(original, index, parent as Row<TData> | undefined);
        row.index = index;
        row.original = original;
        row.depth = depth;
        row.parentId = parent?.id;
        row.subRows = [];
        row._valuesCache = {};
        row.getValue = getValue;
        const shown = row as unknown as Row<TData>;
        made.flatRows.push(shown);
        made.rowsById[row.id] = shown;
        rows.push(shown);
        const subRows = table.options.getSubRows?.(original, index);
        if (subRows) {
          row.originalSubRows = subRows;
          if (subRows.length) row.subRows = access(subRows, depth + 1, row);
        }
      }
      return rows;
    };
    made.rows = access(data, 0);
    madeFor = data;
    model = made;
    // As the library's own model does when its rows change.
    table._autoResetPageIndex();
    return model;
  };
}

function sortedRowModel<TData extends RowData>(table: Table<TData>): () => RowModel<TData> {
  const sorted = getSortedRowModel<TData>()(table);
  let seen: RowModel<TData> | undefined;
  return () => {
    const model = sorted();
    if (model === seen) return model;
    seen = model;
    const { prototype } = partsOf(table);
    for (const row of model.flatRows) {
      if (Object.getPrototypeOf(row) === prototype) continue;
      const copy = Object.setPrototypeOf(row, prototype) as LeanRow<TData>;
      copy.origin = (model.rowsById[row.id] ?? row) as unknown as LeanRow<TData>;
    }
    return model;
  };
}

export function leanRowModels<TData extends RowData>(): {
  getCoreRowModel: (table: Table<TData>) => () => RowModel<TData>;
  getSortedRowModel: (table: Table<TData>) => () => RowModel<TData>;
} {
  return { getCoreRowModel: coreRowModel, getSortedRowModel: sortedRowModel };
}
