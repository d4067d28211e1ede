// Where the page keeps what must outlive the window: one file of the back end's store plugin.
// Values written before the store existed lie in the web view's local storage; the first load of
// such a key moves it into the store, saves, and only then forgets the local copy, so a failure
// half-way leaves it where it was for the next start. Values come back as they were stored, of
// no known type: the caller checks them (see checkedLoad).
import { invoke } from '../bridge';
import { measureStored } from '../timing/marks';

export const STORE_FILE = '.atoms-storage.dat';

const file = { path: STORE_FILE };

function has(key: string): Promise<boolean> {
  return invoke('plugin:store|has', { ...file, key });
}

// Sets without saving: the next save writes it along.
async function set(key: string, value: unknown): Promise<void> {
  await invoke('plugin:store|set', { ...file, key, value });
}

async function save(): Promise<void> {
  await invoke('plugin:store|save', file);
}

// The stored value of `key` (a stored null stays null), else the migrated local copy, else
// `fallback`, which is not written.
async function load(key: string, fallback: unknown): Promise<unknown> {
  if (await has(key)) return invoke('plugin:store|get', { ...file, key });
  const text = window.localStorage.getItem(key);
  if (text === null) return fallback;
  const value: unknown = JSON.parse(text);
  await set(key, value);
  await save();
  window.localStorage.removeItem(key);
  return value;
}

// The set is sent before this returns its promise, so quick changes reach the store in order.
async function store(key: string, value: unknown): Promise<void> {
  const started = performance.now();
  await set(key, value);
  await save();
  measureStored(key, started);
}

// Adds `values` at the end of the list stored under `key` (a key not set gets them as its list),
// then saves: the file is what storing the whole longer list would give.
async function append(key: string, values: unknown[]): Promise<void> {
  const started = performance.now();
  await invoke('plugin:store|append', { ...file, key, values });
  await save();
  measureStored(key, started);
}

export const backendStorage = { load, store, append, has, set };
