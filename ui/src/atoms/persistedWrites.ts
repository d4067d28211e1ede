// Writes of the persisted values, one key at a time, that never fail silently. A failed write
// (set or save refused: a full disk, a read-only data folder) is logged with the key and the back
// end's reason, and the value stays pending in memory: it is tried again after growing pauses, a
// few times, and again whenever a write of any key succeeds (the store is evidently writing
// again then), and a newer value of the key simply takes its place. Which keys are failing is
// kept here for the page to tell the user.
//
// Only the latest value of a key matters (every write stores the whole value), so while one
// write of a key is under way, later values wait and only the last of them is sent.
//
// A list that only grows (the history of deletions: years of runs) is not sent whole each time: when
// the new list is the one known to be stored with elements added at its end (the very same element
// objects, in the same places), only the added elements travel and the store appends them. The
// store's file is the same as after writing the whole list. What is stored is known only after a
// load or a write that succeeded; after a failure the next write sends the whole list again.
import { Log } from '../log/log';
import { backendStorage } from './backendStorage';

const RETRY_PAUSES_MS = [1_000, 2_000, 4_000, 8_000];

interface KeyWrites {
  // The value still to be written, if any.
  pending?: { value: unknown };
  // Resolved once a value given to write() so far, or a later one, has been stored.
  waiting: (() => void)[];
  writing: boolean;
  retries: number;
  timer?: ReturnType<typeof setTimeout>;
  // The value the store holds (in memory and in its file), when known for certain.
  stored?: { value: unknown };
}

const writes = new Map<string, KeyWrites>();
const appendable = new Set<string>();
const failures = new Map<string, string>();
const listeners = new Set<() => void>();

function writesOf(key: string): KeyWrites {
  let state = writes.get(key);
  if (!state) {
    state = { waiting: [], writing: false, retries: 0 };
    writes.set(key, state);
  }
  return state;
}

function setFailure(key: string, reason: string | undefined): void {
  if (failures.get(key) === reason) return;
  if (reason === undefined) failures.delete(key);
  else failures.set(key, reason);
  for (const listener of listeners) listener();
}

function textOf(reason: unknown): string {
  return typeof reason === 'string'
    ? reason
    : reason instanceof Error
      ? reason.message
      : String(reason);
}

// The elements `next` adds at the end of `stored`, when that is all that tells them apart.
function addedAtEnd(stored: unknown, next: unknown): unknown[] | undefined {
  if (!Array.isArray(stored) || !Array.isArray(next)) return undefined;
  if (next.length <= stored.length) return undefined;
  for (let i = 0; i < stored.length; i += 1) {
    if (next[i] !== stored[i]) return undefined;
  }
  return (next as unknown[]).slice(stored.length);
}

async function flush(key: string): Promise<void> {
  const state = writesOf(key);
  const next = state.pending;
  if (state.writing || next === undefined) return;
  clearTimeout(state.timer);
  state.timer = undefined;
  state.pending = undefined;
  const waiting = state.waiting;
  state.waiting = [];
  state.writing = true;
  const added = appendable.has(key) ? addedAtEnd(state.stored?.value, next.value) : undefined;
  // Unknown until this write is done: a set or append may be applied while its save fails.
  state.stored = undefined;
  try {
    if (added) await backendStorage.append(key, added);
    else await backendStorage.store(key, next.value);
  } catch (reason) {
    state.writing = false;
    state.pending ??= next;
    state.waiting = [...waiting, ...state.waiting];
    const text = textOf(reason);
    setFailure(key, text);
    Log.error(`Could not store "${key}": ${text}`).catch(() => undefined);
    const pause = RETRY_PAUSES_MS[state.retries];
    if (pause !== undefined) {
      state.retries += 1;
      state.timer = setTimeout(() => void flush(key), pause);
    }
    return;
  }
  state.writing = false;
  state.retries = 0;
  state.stored = { value: next.value };
  setFailure(key, undefined);
  for (const resolve of waiting) resolve();
  void flush(key); // a value that came while this one was written
  for (const failed of [...failures.keys()]) void flush(failed);
}

// Stores `value` under `key`. The promise resolves once it (or a later value of the key) is
// stored, and never rejects: failures are dealt with here.
export function writeValue(key: string, value: unknown): Promise<void> {
  const state = writesOf(key);
  state.pending = { value };
  state.retries = 0;
  const stored = new Promise<void>((resolve) => state.waiting.push(resolve));
  void flush(key);
  return stored;
}

// Lets later writes of the list `key` send only what they add at its end (see above).
export function writeByAppending(key: string): void {
  appendable.add(key);
}

// Notes that the store holds `value` under `key` as loaded, unless a write of the key has begun
// since (then that write decides what is stored).
export function noteLoaded(key: string, value: unknown): void {
  if (writes.has(key)) return;
  writesOf(key).stored = { value };
}

// The back end's reason why the last write of `key` failed, while it has not been stored since.
export function writeFailure(key: string): string | undefined {
  return failures.get(key);
}

export function subscribeWriteFailures(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
