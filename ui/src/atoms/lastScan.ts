// When the last scan was started: an ISO 8601 UTC date-time text, or null before the first scan.
import { persistedAtom } from './persistedAtom';
import { checkLastScan } from './storedTypes';

export const lastScanAtom = persistedAtom<string | null>('last_scan', null, checkLastScan);
