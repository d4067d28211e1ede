// What each persisted value must look like when it is loaded. The store file is plain JSON that
// anything can have written (an older page, a hand edit, a damaged disk), and a value of the
// wrong type breaks the page far from where it was read: a history that is not a list lets a
// deletion link files and then fail to record them. A check gives the value to use and, when the
// stored one was wrong, what to keep aside. A history keeps its sound runs in use and sets aside
// only the runs that fail; every other value is either right or replaced whole by its default.
//
// The runs are checked as deeply as the pages and the back end read them: the restore page walks
// groups and linked files, and restore_duplicates refuses a whole request over one bad member.
import type {
  DedupeFileGroup,
  DedupeRun,
  DeleteResult,
  FailedResult,
  RememberedFailure,
} from '../records/dedupe';
import type { DriveRecord } from '../records/drive';
import type { ScanHistoryEntry } from '../records/scanHistory';

export interface Checked<T> {
  value: T;
  // Present only when the stored value was wrong: the part of it that is kept aside.
  rejected?: unknown;
}

export type Check<T> = (stored: unknown, fallback: T) => Checked<T>;

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

// A count of the back end's: a whole number from 0 up.
function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

function isDateText(value: unknown): value is string {
  return isText(value) && !Number.isNaN(Date.parse(value));
}

function listOf<T>(isItem: (item: unknown) => item is T) {
  return (value: unknown): value is T[] => Array.isArray(value) && value.every(isItem);
}

function orNull<T>(isValue: (value: unknown) => value is T) {
  return (value: unknown): value is T | null => value === null || isValue(value);
}

const isTextOrNull = orNull(isText);
const isNumberOrNull = orNull((value: unknown): value is number => typeof value === 'number');

function isDriveRecord(value: unknown): value is DriveRecord {
  return (
    isObject(value) &&
    isTextOrNull(value.Name) &&
    isNumberOrNull(value.DriveType) &&
    isNumberOrNull(value.FreeSpace) &&
    isNumberOrNull(value.Size) &&
    isTextOrNull(value.VolumeName) &&
    isTextOrNull(value.FileSystem) &&
    // Copies stored before drives told their access have none.
    (value.Access === undefined || isNumberOrNull(value.Access))
  );
}

function isScanHistoryEntry(value: unknown): value is ScanHistoryEntry {
  return isObject(value) && isText(value.date);
}

function isDeleteResult(value: unknown): value is DeleteResult {
  return (
    isObject(value) &&
    isText(value.original) &&
    isText(value.path) &&
    isText(value.date) &&
    isText(value.file_extension) &&
    isCount(value.file_size) &&
    (value.modified === undefined || isTextOrNull(value.modified))
  );
}

function isFailedResult(value: unknown): value is FailedResult {
  return (
    isObject(value) &&
    isText(value.original) &&
    isText(value.path) &&
    isCount(value.reason) &&
    isText(value.reason_msg) &&
    isText(value.file_extension) &&
    (value.hash === undefined || isTextOrNull(value.hash)) &&
    (value.file_state === undefined || isTextOrNull(value.file_state))
  );
}

function isFileGroup(value: unknown): value is DedupeFileGroup {
  return (
    isObject(value) &&
    isText(value.extension) &&
    isText(value.original) &&
    listOf(isDeleteResult)(value.linked) &&
    listOf(isFailedResult)(value.errors) &&
    isCount(value.file_size) &&
    isCount(value.space_saved) &&
    isText(value.hash)
  );
}

// A run keeps every member the back end's answer had. `record_error` (why the back end's own
// record of the run could not be written) is read by nothing after the finished screen, so it is
// not checked: a run must not be set aside, and so become unrestorable, over it.
function isDedupeRun(value: unknown): value is DedupeRun {
  return (
    isObject(value) &&
    isDateText(value.date) &&
    isCount(value.space_saved) &&
    (value.run_id === undefined || isText(value.run_id)) &&
    listOf(isFileGroup)(value.groups)
  );
}

// A value that is right or wrong as a whole.
function whole<T>(isValue: (value: unknown) => value is T): Check<T> {
  return (stored, fallback) =>
    isValue(stored) ? { value: stored } : { value: fallback, rejected: stored };
}

export const checkShowIntro = whole((value): value is boolean => typeof value === 'boolean');
export const checkSelectedDrives = whole(listOf(isDriveRecord));
export const checkLastScan = whole(orNull(isDateText));
export const checkAnalysisHistory = whole(listOf(isScanHistoryEntry));

function isRememberedFailure(value: unknown): value is RememberedFailure {
  return (
    isObject(value) &&
    isText(value.hash) &&
    isText(value.original) &&
    isText(value.path) &&
    isText(value.file_state) &&
    (value.reason === undefined || isCount(value.reason)) &&
    (value.reason_msg === undefined || isText(value.reason_msg))
  );
}

// Older versions kept bare group hashes, which say nothing about the files and so can never be
// checked: they are sound but dropped from the value in use, and leave the file at its next write.
export const checkFailedDeletes: Check<RememberedFailure[]> = (stored, fallback) => {
  const isEntry = (item: unknown) => isText(item) || isRememberedFailure(item);
  if (!Array.isArray(stored) || !stored.every(isEntry))
    return { value: fallback, rejected: stored };
  return { value: stored.filter(isRememberedFailure) };
};
export const checkRemovedDuplicates = whole(
  Array.isArray as (value: unknown) => value is unknown[],
);

// The history: sound runs stay in use in their order; only the runs that fail are set aside.
export const checkDedupeResults: Check<DedupeRun[]> = (stored, fallback) => {
  if (!Array.isArray(stored)) return { value: fallback, rejected: stored };
  const sound = stored.filter(isDedupeRun);
  if (sound.length === stored.length) return { value: sound };
  return { value: sound, rejected: stored.filter((run) => !isDedupeRun(run)) };
};
