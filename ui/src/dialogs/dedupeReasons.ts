// The text key of each reason code a deletion's failure carries. The codes are the back end's
// (stored in the history, so they never change meaning); a code this page does not know, as from
// a newer back end, gets a general text, and the back end's own message says the rest.
const REASON_NAMES: readonly string[] = [
  'kept-copy-unresolved', // 0
  'kept-copy-missing', // 1
  'kept-copy-unreadable', // 2
  'copy-unresolved', // 3
  'copy-missing', // 4
  'kept-copy-owner-unknown', // 5
  'copy-owner-unknown', // 6
  'owners-differ', // 7
  'copy-unreadable', // 8
  'copy-read-only', // 9
  'sizes-differ', // 10
  'not-moved-aside', // 11
  'link-refused', // 12
  'not-put-back', // 13
  'backup-not-removed', // 14
  'contents-differ', // 15
  'not-compared', // 16
  'permissions-differ', // 17
  'in-use', // 18
  'use-not-checked', // 19
  'other-drive', // 20
  'attributes-differ', // 21
  'system-folder', // 22
  'kept-copy-system-folder', // 23
  'symbolic-link', // 24
  'kept-copy-symbolic-link', // 25
  'kept-copy-not-yours', // 26
  'protected', // 27
  'kept-copy-protected', // 28
  'link-not-confirmed', // 29
  'left-under-backup-name', // 30
];

export function dedupeReasonKey(reason: number): string {
  return `dialogs.dedupe-failures.reasons.${REASON_NAMES[reason] ?? 'unknown'}`;
}
