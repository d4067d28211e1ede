// What a scan could not read, as `scan_gaps` answers it after the scan: how many folders and
// files in all, and the first few hundred of them by path (the log names every one).
export interface ScanGap {
  // The path as visible text, as the log writes it: escapes for hidden characters and for bytes
  // that are not UTF-8, and a doubled backslash.
  path: string;
  // Why: 'folder' (could not be opened or listed), 'file' (could not be read), 'name' (not valid
  // UTF-8), 'too-long' (a path longer than the system accepts), 'link' (a link that could not be
  // read); a newer back end may send others.
  kind: string;
  // The system's message; empty when the scan found the fault itself.
  message: string;
}

export interface ScanGaps {
  count: number;
  entries: ScanGap[];
}

export const NO_GAPS: ScanGaps = { count: 0, entries: [] };

function isGap(value: unknown): value is ScanGap {
  if (typeof value !== 'object' || value === null) return false;
  const { path, kind, message } = value as Record<string, unknown>;
  return typeof path === 'string' && typeof kind === 'string' && typeof message === 'string';
}

// The answer when it has the shape above; undefined otherwise.
export function readScanGaps(answer: unknown): ScanGaps | undefined {
  if (typeof answer !== 'object' || answer === null) return undefined;
  const { count, entries } = answer as Record<string, unknown>;
  if (typeof count !== 'number' || !Number.isInteger(count) || count < 0) return undefined;
  if (!Array.isArray(entries) || !entries.every(isGap)) return undefined;
  // A count below the entries sent would hide some of them.
  return { count: Math.max(count, entries.length), entries };
}
