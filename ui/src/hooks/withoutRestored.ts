// The run history after a restore. The back end names the groups it is finished with only by
// their content hash, and one hash can stand in several runs (a later run that linked the same
// files again, or further copies of the same content). A stored group leaves the history when its
// hash was processed and every one of its linked paths was among the linked paths of the groups
// sent with that hash: so the sent groups leave, and so does any copy of them in another run,
// but a group of another run that still holds links the restore never touched stays restorable.
// Runs left without groups stay stored (the page no longer shows them); runs not touched keep
// their record.
import type { DedupeFileGroup, DedupeRun } from '../records/dedupe';

export function withoutRestored(
  runs: readonly DedupeRun[],
  sent: readonly DedupeFileGroup[],
  processedHashes: readonly string[],
): DedupeRun[] {
  const processed = new Set(processedHashes);
  const restoredPaths = new Map<string, Set<string>>();
  for (const group of sent) {
    if (!processed.has(group.hash)) continue;
    const paths = restoredPaths.get(group.hash) ?? new Set<string>();
    for (const file of group.linked) paths.add(file.path);
    restoredPaths.set(group.hash, paths);
  }
  const restored = (group: DedupeFileGroup) => {
    const paths = restoredPaths.get(group.hash);
    return paths !== undefined && group.linked.every((file) => paths.has(file.path));
  };
  return runs.map((run) => {
    const kept = run.groups.filter((group) => !restored(group));
    return kept.length === run.groups.length ? run : { ...run, groups: kept };
  });
}
