// The records of a deletion and of a restore as the back end answers them.

// A copy that was replaced by a hard link to the kept copy `original`.
export interface DeleteResult {
  original: string;
  path: string;
  date: string;
  file_extension: string;
  file_size: number;
  // The copy's own modification time right before it was replaced, which a restore gives back:
  // a date text with its offset and up to nine fraction digits (a count of nanoseconds would not
  // fit a number here). Null or missing in runs stored before it was kept; those paths get the
  // kept copy's time.
  modified?: string | null;
}

// A copy that could not be dealt with; `reason` numbers differ between deletion and restore.
// `file_state` comes only with a deletion's failure that recurs for as long as the files stay as
// they are (another owner, other permissions, a read-only copy, …): the back end's record of
// those files, opaque to the page, which it sends back to ask whether the failure still stands.
export interface FailedResult {
  original: string;
  path: string;
  reason: number;
  reason_msg: string;
  file_extension: string;
  hash?: string | null;
  file_state?: string | null;
}

// A deletion failure that later scans leave out while it stands: the copy `path` of the kept
// copy `original`, both as the scan named them, in its group `hash`, with the back end's record
// of the files at the failure, and the failure's reason code and message, which the page shows
// for a copy it leaves out (entries stored by older versions have none).
export interface RememberedFailure {
  hash: string;
  original: string;
  path: string;
  file_state: string;
  reason?: number;
  reason_msg?: string;
}

export interface DedupeFileGroup {
  extension: string;
  original: string;
  linked: DeleteResult[];
  errors: FailedResult[];
  file_size: number;
  space_saved: number;
  hash: string;
}

export interface DedupeResult {
  space_saved: number;
  groups: DedupeFileGroup[];
  // Names the back end's own record of the run, which it keeps until the page reports the run
  // stored (32 hexadecimal digits; empty when nothing was linked). Runs stored before runs had
  // names lack it.
  run_id?: string;
  // Set when that record (the journal on the data drive, or the record of linked paths) could not
  // be written or made durable: the links are made, but the run may not be undoable should the
  // program stop before the page has stored it, and a restore may not make missing paths anew.
  // Absent or null when all is well.
  record_error?: string | null;
}

// A deletion as the history keeps it: only the groups that got links, and when the answer came.
export interface DedupeRun extends DedupeResult {
  date: string;
}

export interface RestoredGroup {
  extension: string;
  original: string;
  restored_files: string[];
  file_size: number;
  hash: string;
}

export interface RestoreResult {
  errors: FailedResult[];
  restored_groups: RestoredGroup[];
  processed_groups: string[];
}
