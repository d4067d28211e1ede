// The text key of each kind of entry a scan could not read. A kind this page does not know, as
// from a newer back end, gets a general text; the system's message says the rest.
const GAP_KINDS: readonly string[] = ['folder', 'file', 'name', 'too-long', 'link'];

export function scanGapReasonKey(kind: string): string {
  return `dialogs.scan-gaps.reasons.${GAP_KINDS.includes(kind) ? kind : 'unknown'}`;
}
