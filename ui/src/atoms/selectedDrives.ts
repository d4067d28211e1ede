// The drives ticked when the drive dialog was last confirmed, as `list_drives` described them then.
import type { DriveRecord } from '../records/drive';
import { persistedAtom } from './persistedAtom';

export const selectedDrivesAtom = persistedAtom<DriveRecord[]>('selected_drives', []);
