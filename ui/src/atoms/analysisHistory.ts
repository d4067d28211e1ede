// One entry for every finished scan, oldest first.
import type { ScanHistoryEntry } from '../records/scanHistory';
import { persistedAtom } from './persistedAtom';
import { checkAnalysisHistory } from './storedTypes';

export const analysisHistoryAtom = persistedAtom<ScanHistoryEntry[]>(
  'analysis_history',
  [],
  checkAnalysisHistory,
);
