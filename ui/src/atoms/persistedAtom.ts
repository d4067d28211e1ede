// A page value that lives in the back end's store. Its load starts when the atom is made, that is
// when the page's code is evaluated, so all values load side by side before the first render; a
// component that reads one still loading suspends. Setting it changes the value in memory at once
// and then writes it; the write is not awaited, so a failed write is an unhandled rejection.
import { atom, getDefaultStore, type WritableAtom } from 'jotai';
import { atomWithStorage } from 'jotai/utils';

import { backendStorage } from './backendStorage';

export type PersistedAtom<T> = WritableAtom<T | Promise<T>, [T], Promise<void>>;

// The storage helper asks for the value again when an atom is first mounted; that second ask
// gets the first load's promise instead of loading (and perhaps migrating) once more.
function storageFor<T>() {
  let first: Promise<T> | undefined;
  return {
    getItem: (key: string, fallback: T) => (first ??= backendStorage.load(key, fallback)),
    setItem: (key: string, value: T) => backendStorage.store(key, value),
    removeItem: (key: string) => backendStorage.remove(key),
  };
}

const persistedAtoms: PersistedAtom<unknown>[] = [];

// The value is only ever replaced whole: no update functions, and no removal of the key.
export function persistedAtom<T>(key: string, fallback: T): PersistedAtom<T> {
  const stored = atomWithStorage<T>(key, fallback, storageFor<T>(), { getOnInit: true });
  const value: PersistedAtom<T> = atom(
    (get) => get(stored),
    (_get, set, next: T) => set(stored, next),
  );
  persistedAtoms.push(value as PersistedAtom<unknown>);
  return value;
}

// Keeps every persisted value mounted for the life of the page. Mounted once, an atom is never
// asked to load again, so a value set earlier cannot be replaced by what the first load found.
export function keepPersistedValues(store = getDefaultStore()): void {
  for (const value of persistedAtoms) {
    store.sub(value, () => undefined);
  }
}
