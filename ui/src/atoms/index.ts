// Importing this module starts the loads of every persisted value.
export { analysisHistoryAtom } from './analysisHistory';
export { dedupeResultsAtom } from './dedupeResults';
export { disableNavAtom } from './disableNav';
export { failedDeletesAtom } from './failedDeletes';
export { lastScanAtom } from './lastScan';
export { keepPersistedValues } from './persistedAtom';
export { removedDuplicatesAtom } from './removedDuplicates';
export { restoringAtom } from './restoring';
export { selectedDrivesAtom } from './selectedDrives';
export { showIntroAtom } from './showIntro';
