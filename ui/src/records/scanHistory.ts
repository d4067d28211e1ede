// One finished scan in the history of scans.
export interface ScanHistoryEntry {
  date: string;
}
