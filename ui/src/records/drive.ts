// One drive as `list_drives` describes it. The keys mirror the Windows class the record is named
// after so that the page reads the same record on every system; a value the system does not give
// arrives as null.
export interface DriveRecord {
  Name: string | null;
  DriveType: number | null;
  FreeSpace: number | null;
  Size: number | null;
  VolumeName: string | null;
  FileSystem: string | null;
  // What may be done on the drive (ACCESS_READABLE, ACCESS_READ_WRITE). Copies stored by earlier
  // versions have no such member.
  Access?: number | null;
}

// The values of Access the back end gives: readable only for a read-only mount, read/write
// otherwise. (The Windows class also knows 0 unknown, 2 writeable and 4 write-once.)
export const ACCESS_READABLE = 1;
export const ACCESS_READ_WRITE = 3;

// A drive that can only be read: no copy on it can be replaced, so it is not offered for a scan.
// A record that does not say counts as writable, as every drive did before the member existed.
export function isReadOnly(drive: DriveRecord): boolean {
  return drive.Access === ACCESS_READABLE;
}
