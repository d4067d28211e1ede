// Loads a persisted value and checks it against its type. A wrong value is never thrown away:
// it is kept in the store under "<key>.mistyped-<UTC time>" (with -1, -2, … when that name is
// taken), the key gets the value in use (its default, or a history's sound runs) and the file
// is saved; only then is the value used, so a later write of the key cannot be the only copy of
// what was there. A store command refused on the way fails the load, leaving the file as it was.
import { Log } from '../log/log';
import { backendStorage } from './backendStorage';
import { noteLoaded } from './persistedWrites';
import type { Check } from './storedTypes';

// 2026-12-15T08:00:00.123Z → 20261215T080000Z
function utcStamp(moment: Date): string {
  return moment
    .toISOString()
    .replace(/\.\d+Z$/, 'Z')
    .replace(/[-:]/g, '');
}

// Names within one second are rare; a store that calls a thousand of them taken is not answering
// truly, and the load fails rather than ask for ever.
const MOST_NAMES_TRIED = 1000;

async function keepAside(key: string, value: unknown): Promise<string> {
  const base = `${key}.mistyped-${utcStamp(new Date())}`;
  for (let taken = 0; taken < MOST_NAMES_TRIED; taken += 1) {
    const name = taken === 0 ? base : `${base}-${String(taken)}`;
    if (!(await backendStorage.has(name))) {
      await backendStorage.set(name, value);
      return name;
    }
  }
  throw new Error(`no free name to keep the stored value of "${key}" aside`);
}

// A history can hold tens of thousands of groups: a list is named by its length only.
function describe(value: unknown): string {
  return Array.isArray(value) ? `a list of ${String(value.length)}` : JSON.stringify(value);
}

export async function loadChecked<T>(key: string, fallback: T, check: Check<T>): Promise<T> {
  const loaded = await backendStorage.load(key, fallback);
  const checked = check(loaded, fallback);
  if (!('rejected' in checked)) {
    // The fallback itself comes back only when the store has no value for the key.
    if (loaded !== fallback) noteLoaded(key, checked.value);
    return checked.value;
  }
  const aside = await keepAside(key, checked.rejected);
  await backendStorage.store(key, checked.value);
  noteLoaded(key, checked.value);
  void Log.warn(
    `The stored value of "${key}" is not of its type: kept aside as "${aside}"; ` +
      `"${key}" now holds ${describe(checked.value)}`,
  );
  return checked.value;
}
