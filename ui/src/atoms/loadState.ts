// A persisted value's load as a state that can be read without suspending: a page that must
// show a failed load itself (rather than let the error screen take the window) reads this.
import { atom, type Atom } from 'jotai';
import { unwrap } from 'jotai/utils';

export type LoadState<T> =
  { state: 'loading' } | { state: 'loaded'; value: T } | { state: 'failed'; error: unknown };

const LOADING = { state: 'loading' } as const;

// One load state per value, whoever asks: a state learns that its load has settled only once it
// has been read, so a state the page keeps reading is one that a command can check at once.
const loadStates = new WeakMap<Atom<unknown>, Atom<LoadState<unknown>>>();

export function loadState<T>(value: Atom<T | Promise<T>>): Atom<LoadState<T>> {
  const known = loadStates.get(value);
  if (known) return known as Atom<LoadState<T>>;
  const unwrapped = unwrap(value, () => LOADING);
  const state = atom((get): LoadState<T> => {
    try {
      const current = get(unwrapped);
      return current === LOADING ? LOADING : { state: 'loaded', value: current as T };
    } catch (error) {
      return { state: 'failed', error };
    }
  });
  loadStates.set(value, state as Atom<LoadState<unknown>>);
  return state;
}
