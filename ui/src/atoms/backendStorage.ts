// Where the page keeps what must outlive the window: one file of the back end's store plugin.
// Values written before the store existed lie in the web view's local storage; the first load of
// such a key moves it into the store, saves, and only then forgets the local copy, so a failure
// half-way leaves it where it was for the next start.
import { invoke } from '../bridge';
import { measureStored } from '../timing/marks';

export const STORE_FILE = '.atoms-storage.dat';

function storeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:store|${command}`, { path: STORE_FILE, ...args });
}

// The stored value of `key` (a stored null stays null), else the migrated local copy, else
// `fallback`, which is not written.
async function load<T>(key: string, fallback: T): Promise<T> {
  if (await storeCommand<boolean>('has', { key })) {
    return storeCommand<T>('get', { key });
  }
  const text = window.localStorage.getItem(key);
  if (text === null) return fallback;
  const value = JSON.parse(text) as T;
  await storeCommand('set', { key, value });
  await storeCommand('save');
  window.localStorage.removeItem(key);
  return value;
}

// The set is sent before this returns its promise, so quick changes reach the store in order.
async function store(key: string, value: unknown): Promise<void> {
  const started = performance.now();
  await storeCommand('set', { key, value });
  await storeCommand('save');
  measureStored(key, started);
}

async function remove(key: string): Promise<void> {
  await storeCommand('delete', { key });
}

function has(key: string): Promise<boolean> {
  return storeCommand<boolean>('has', { key });
}

// Sets without saving: the next save writes it along.
async function set(key: string, value: unknown): Promise<void> {
  await storeCommand('set', { key, value });
}

export const backendStorage = { load, store, remove, has, set };
