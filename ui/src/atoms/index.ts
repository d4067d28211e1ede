// Importing this module starts the loads of every persisted value.
export { analysisHistoryAtom } from './analysisHistory';
export { dedupeResultsAtom } from './dedupeResults';
export { disableNavAtom } from './disableNav';
export { failedDeletesAtom } from './failedDeletes';
export { lastScanAtom } from './lastScan';
export { keepPersistedValues, reloadFailedValues } from './persistedAtom';
export { removedDuplicatesAtom } from './removedDuplicates';
export { notRestoredAtom } from './notRestored';
export { restoringAtom } from './restoring';
export { selectedDrivesAtom } from './selectedDrives';
export { showIntroAtom } from './showIntro';
export { subscribeWriteFailures, writeFailure } from './persistedWrites';
export { loadState, type LoadState } from './loadState';
