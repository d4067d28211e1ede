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
}
