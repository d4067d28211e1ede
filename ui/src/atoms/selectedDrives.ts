// The drives ticked when the drive dialog was last confirmed, as `list_drives` described them then.
import type { DriveRecord } from '../records/drive';
import { persistedAtom } from './persistedAtom';
import { checkSelectedDrives } from './storedTypes';

export const selectedDrivesAtom = persistedAtom<DriveRecord[]>(
  'selected_drives',
  [],
  checkSelectedDrives,
);
