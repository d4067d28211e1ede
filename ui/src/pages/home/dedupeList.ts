// The groups a deletion is asked for: the categories' lists (as the user left them) joined in a
// fixed order. A kept copy is named once only: a second group with the same kept copy would ask
// the back end to replace files by links to a file it is replacing in the same run.
import type { DuplicateGroup } from '../../records/duplicateGroup';
import type { Categories } from './categorise';

const JOIN_ORDER = ['archives', 'audio', 'documents', 'images', 'other', 'videos'] as const;

export function dedupeList(categories: Categories<DuplicateGroup>): DuplicateGroup[] {
  const seen = new Set<string>();
  const joined: DuplicateGroup[] = [];
  for (const name of JOIN_ORDER) {
    for (const group of categories[name]) {
      if (seen.has(group.path)) continue;
      seen.add(group.path);
      joined.push(group);
    }
  }
  return joined;
}
