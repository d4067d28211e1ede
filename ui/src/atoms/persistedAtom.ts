// A page value that lives in the back end's store. Its load (checked against the value's type,
// see checkedLoad) starts when the atom is made, that is when the page's code is evaluated, so all
// values load side by side before the first render; a component that reads one still loading
// suspends, and one whose load failed gets the failure. Setting it changes the value in memory at
// once and then writes it (see persistedWrites): the returned promise resolves once the value is
// stored, and a failed write is logged, retried and reported there, never lost silently.
import { atom, getDefaultStore, type PrimitiveAtom, type WritableAtom } from 'jotai';

import { loadChecked } from './checkedLoad';
import { writeValue } from './persistedWrites';
import type { Check } from './storedTypes';

export type PersistedAtom<T> = WritableAtom<T | Promise<T>, [T], Promise<void>>;

interface Persisted {
  value: PersistedAtom<unknown>;
  held: PrimitiveAtom<unknown>;
  load: () => Promise<unknown>;
  failed: boolean;
}

const persisted: Persisted[] = [];

// The value is only ever replaced whole: no update functions, and no removal of the key.
export function persistedAtom<T>(key: string, fallback: T, check: Check<T>): PersistedAtom<T> {
  const entry = {} as Persisted;
  const load = () => {
    entry.failed = false;
    const loading = loadChecked(key, fallback, check);
    // Those who read the value get its failure; it is not an unhandled rejection besides.
    loading.catch(() => {
      entry.failed = true;
    });
    return loading;
  };
  const held = atom<T | Promise<T>>(load());
  const value: PersistedAtom<T> = atom(
    (get) => get(held),
    (_get, set, next: T) => {
      set(held, next);
      return writeValue(key, next);
    },
  );
  Object.assign(entry, { value, held, load });
  persisted.push(entry);
  return value;
}

// Loads again every value whose load failed (a store command was refused), so that the user can
// try again without restarting.
export function reloadFailedValues(store = getDefaultStore()): void {
  for (const entry of persisted) {
    if (entry.failed) store.set(entry.held, entry.load());
  }
}

// Keeps every persisted value mounted for the life of the page, so none is ever dropped from the
// store of values while no component shows it.
export function keepPersistedValues(store = getDefaultStore()): void {
  for (const { value } of persisted) {
    store.sub(value, () => undefined);
  }
}
