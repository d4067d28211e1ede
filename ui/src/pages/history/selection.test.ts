import { describe, expect, it } from 'vitest';

import { dedupeRun, fileGroup } from '../../test/historyFixtures';
import { buildHistoryRows } from './buildHistoryRows';
import { selectedGroups, toggleAll, toggleRow } from './selection';

// Ids: run 0 with group 1 (files 2, 3) and group 4 (file 5); run 6 with group 7 (file 8).
const a = fileGroup('a', ['/a1', '/a2']);
const b = fileGroup('b', ['/b1']);
const c = fileGroup('c', ['/c1']);
const { rows } = buildHistoryRows(
  [dedupeRun('2026-03-01T08:00:00.000Z', [a, b]), dedupeRun('2026-03-02T08:00:00.000Z', [c])],
  'en-US',
);

function clickAll(ids: number[]): number[] {
  return ids.reduce<number[]>((selection, id) => {
    const row = rows[id];
    if (!row) throw new Error(`no row ${String(id)}`);
    return toggleRow(selection, row);
  }, []);
}

describe('ticking rows', () => {
  it.each([
    ['a run ticks its groups, then itself', [0], [1, 4, 0]],
    ['a ticked run unticks itself and its groups', [0, 0], []],
    ['a run adds only its groups not yet ticked', [4, 0], [4, 1, 0]],
    ['unticking a group leaves its run ticked', [0, 1], [4, 0]],
    ['unticking the run then takes the other groups too', [0, 1, 0], []],
    ['unticking a run leaves the groups of other runs', [7, 0, 0], [7]],
    ['a group ticks alone, not its run', [7], [7]],
    ['a group toggles off again', [7, 7], []],
    ['a file cannot be ticked', [2, 8], []],
  ])('%s', (_case, clicks, selection) => {
    expect(clickAll(clicks)).toEqual(selection);
  });

  it('ticks every run and group from the header, and empties any selection', () => {
    expect(toggleAll([], rows)).toEqual([0, 1, 4, 6, 7]);
    expect(toggleAll([7], rows)).toEqual([]);
    expect(toggleAll([0, 1, 4], rows)).toEqual([]);
  });

  it('restores the ticked groups in ticking order, leaving runs and files out', () => {
    expect(selectedGroups([7, 0, 4, 1], rows)).toEqual([c, b, a]);
    expect(selectedGroups([7, 0, 4, 1], rows)[0]).toBe(c);
    expect(selectedGroups([0, 6], rows)).toEqual([]);
  });
});
