// Every command the page sends, with the arguments it takes and the answer it gives: the one
// place where the page states the back end's contract. `invoke` (see index.ts) is typed by it, so
// a misspelt name, a missing argument or a misread answer does not compile.
import type { DedupeFileGroup, DedupeResult, RestoreResult } from '../records/dedupe';
import type { DriveRecord } from '../records/drive';
import type { DuplicateGroup } from '../records/duplicateGroup';

// The levels the back end's log knows: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
export type LogLevel = 1 | 2 | 3 | 4 | 5;

// A remembered deletion failure as the back end checks it (the page keeps more with it).
export interface FailureToCheck {
  original: string;
  path: string;
  file_state: string;
}

// Every store command names the store's file; `key` and `value` as the command needs them.
type StoreFile = { path: string };
type StoreKey = StoreFile & { key: string };

export interface Commands {
  scan_duplicates: { args: { dirs: string[] }; answer: DuplicateGroup[] };
  dedupe: { args: { groups: DuplicateGroup[] }; answer: DedupeResult };
  run_recorded: { args: { run_id: string }; answer: null };
  // One verdict per failure, in order. Taken as unknown: the caller checks its shape, since a
  // wrong verdict would hide copies from the scan.
  failures_standing: { args: { failures: FailureToCheck[] }; answer: unknown };
  // What the last scan could not read (records/scanGaps). Taken as unknown: the caller checks
  // its shape before the page shows it.
  scan_gaps: { args: undefined; answer: unknown };
  restore_duplicates: { args: { groups: DedupeFileGroup[] }; answer: RestoreResult };
  list_drives: { args: undefined; answer: DriveRecord[] };
  get_user_language: { args: undefined; answer: string };
  // Answered by the program's window itself: the page's first frame is painted.
  show_window: { args: undefined; answer: null };
  'plugin:log|log': { args: { level: LogLevel; message: string }; answer: null };
  'plugin:store|has': { args: StoreKey; answer: boolean };
  // Whatever was stored; the page checks it against the value's type before use.
  'plugin:store|get': { args: StoreKey; answer: unknown };
  'plugin:store|set': { args: StoreKey & { value: unknown }; answer: null };
  // Adds the values at the end of the key's list; a key holding anything else is refused.
  'plugin:store|append': { args: StoreKey & { values: unknown[] }; answer: null };
  'plugin:store|save': { args: StoreFile; answer: null };
}

export type CommandName = keyof Commands;
export type ArgsOf<N extends CommandName> = Commands[N]['args'];
export type AnswerOf<N extends CommandName> = Commands[N]['answer'];

// The arguments as `invoke` takes them after the name: none for a command without arguments.
export type ArgsParameter<N extends CommandName> =
  ArgsOf<N> extends undefined ? [] : [args: ArgsOf<N>];
