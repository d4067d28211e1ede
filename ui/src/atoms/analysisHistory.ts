// One entry for every finished scan, oldest first.
import type { ScanHistoryEntry } from '../records/scanHistory';
import { persistedAtom } from './persistedAtom';

export const analysisHistoryAtom = persistedAtom<ScanHistoryEntry[]>('analysis_history', []);
