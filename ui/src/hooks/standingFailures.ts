// Which remembered deletion failures still stand, and the scan's groups without the copies they
// name. A failure stands while the back end finds its files in the state recorded at the failure:
// a deletion would fail the same way, so offering the copy again would only fail again. Once the
// files changed (the user fixed the permissions, say) the entry is forgotten and the copy is
// offered like any other.
import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { RememberedFailure } from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';

// The back end's verdict, one per entry in order; undefined when it could not be had, and then
// nothing is left out and nothing forgotten (a failed check proves nothing about the files).
export async function askStanding(
  entries: readonly RememberedFailure[],
): Promise<boolean[] | undefined> {
  if (entries.length === 0) return [];
  const failures = entries.map(({ original, path, file_state }) => ({
    original,
    path,
    file_state,
  }));
  let answer: unknown;
  try {
    answer = await invoke('failures_standing', { failures });
  } catch (error) {
    void Log.warn(
      `Could not check the remembered deletion failures (${String(error)}): no copy is left out of this scan`,
    );
    return undefined;
  }
  if (
    !Array.isArray(answer) ||
    answer.length !== entries.length ||
    !answer.every((standing) => typeof standing === 'boolean')
  ) {
    void Log.warn(
      `The check of ${String(entries.length)} remembered deletion failures answered ${JSON.stringify(answer)}: no copy is left out of this scan`,
    );
    return undefined;
  }
  return answer;
}

function copyKey(original: string, path: string): string {
  return JSON.stringify([original, path]);
}

// The groups without the copies of standing failures; a group left with no copy goes. The sizes
// follow the copies taken out: every copy is `file_size` bytes, and what linking frees counts a
// file with several names once, so it never grows beyond the copies left nor the scan's figure.
export function withoutStanding(
  groups: readonly DuplicateGroup[],
  standing: readonly RememberedFailure[],
): DuplicateGroup[] {
  if (standing.length === 0) return [...groups];
  const hidden = new Set(standing.map((entry) => copyKey(entry.original, entry.path)));
  return groups.flatMap((group) => {
    const files = group.files.filter((file) => !hidden.has(copyKey(group.path, file)));
    if (files.length === group.files.length) return [group];
    if (files.length === 0) return [];
    const left = group.files.length - files.length;
    return [
      {
        ...group,
        files,
        duplicates_size: Math.min(
          files.length * group.file_size,
          Math.max(0, group.duplicates_size - left * group.file_size),
        ),
        group_size: group.group_size - left * group.file_size,
      },
    ];
  });
}

// A copy a scan found and the page left out: the copy `path` of the kept copy `original`, with
// the reason its deletion failed (none for entries stored by older versions).
export interface LeftOutCopy {
  original: string;
  path: string;
  reason?: number;
  reason_msg?: string;
}

// What the standing failures took from a scan's groups: every copy left out, group after group
// in the scan's order, and how many groups went whole. The page says so, or a scan that left
// copies out would read as one that found none.
export interface LeftOut {
  copies: LeftOutCopy[];
  wholeGroups: number;
}

export const NOTHING_LEFT_OUT: LeftOut = { copies: [], wholeGroups: 0 };

export function leftOutBy(
  groups: readonly DuplicateGroup[],
  standing: readonly RememberedFailure[],
): LeftOut {
  if (standing.length === 0) return NOTHING_LEFT_OUT;
  const byCopy = new Map(standing.map((entry) => [copyKey(entry.original, entry.path), entry]));
  const copies: LeftOutCopy[] = [];
  let wholeGroups = 0;
  for (const group of groups) {
    const hidden = group.files.flatMap((file) => {
      const entry = byCopy.get(copyKey(group.path, file));
      if (entry === undefined) return [];
      const { reason, reason_msg } = entry;
      return [{ original: group.path, path: file, reason, reason_msg }];
    });
    if (hidden.length === 0) continue;
    if (hidden.length === group.files.length) wholeGroups += 1;
    copies.push(...hidden);
  }
  return { copies, wholeGroups };
}
