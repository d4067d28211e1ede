import { describe, expect, it } from 'vitest';

import { dedupeRun, fileGroup } from '../../test/historyFixtures';
import { buildHistoryRows, RowKind, runDateText, type HistoryRow } from './buildHistoryRows';

const EARLIER = '2026-03-01T08:00:00.000Z';
const LATER = '2026-03-02T09:30:00.000Z';
const EN = 'en-US';

function shape(row: HistoryRow) {
  return { kind: row.kind, path: row.path, size: row.size, id: row.id, parentId: row.parentId };
}

describe('buildHistoryRows', () => {
  it('leaves out runs without groups and numbers the rest in build order', () => {
    const photo = fileGroup('a', ['/x/photo.jpg', '/y/photo.jpg'], 768_000);
    const song = fileGroup('b', ['/x/song.mp3'], 999);
    const emptied = dedupeRun(EARLIER, [], 5_000_000);
    const run = dedupeRun(LATER, [photo, song], 1_536_000);
    const date = runDateText(run, EN);

    const { rows, runs } = buildHistoryRows([emptied, run], EN);

    expect(rows.map(shape)).toEqual([
      { kind: RowKind.Run, path: [date], size: '1.54 MB', id: 0, parentId: undefined },
      {
        kind: RowKind.Group,
        path: [date, '/kept/a.jpg'],
        size: '1.54 MB',
        id: 1,
        parentId: 0,
      },
      {
        kind: RowKind.File,
        path: [date, '/kept/a.jpg', '/x/photo.jpg'],
        size: '768 kB',
        id: 2,
        parentId: 1,
      },
      {
        kind: RowKind.File,
        path: [date, '/kept/a.jpg', '/y/photo.jpg'],
        size: '768 kB',
        id: 3,
        parentId: 1,
      },
      { kind: RowKind.Group, path: [date, '/kept/b.jpg'], size: '999 B', id: 4, parentId: 0 },
      {
        kind: RowKind.File,
        path: [date, '/kept/b.jpg', '/x/song.mp3'],
        size: '999 B',
        id: 5,
        parentId: 4,
      },
    ]);
    expect(runs).toEqual([rows[0]]);
    expect(rows[0]?.subRows).toEqual([rows[1], rows[4]]);
    expect(rows[1]?.subRows).toEqual([rows[2], rows[3]]);
    // Each row links what it was built from, the group and file exactly as stored.
    expect(rows[3]?.run).toBe(run);
    expect(rows[3]?.group).toBe(photo);
    expect(rows[3]?.file).toBe(photo.linked[1]);
  });

  it('keeps two runs of the same moment apart', () => {
    const first = dedupeRun(LATER, [fileGroup('a', ['/x'])]);
    const second = dedupeRun(LATER, [fileGroup('a', ['/x']), fileGroup('b', ['/y'])]);
    const { rows, runs } = buildHistoryRows([first, second], EN);
    expect(runs.map((run) => run.path)).toEqual([
      [runDateText(first, EN)],
      [runDateText(first, EN)],
    ]);
    expect(runs.map((run) => run.subRows.map((group) => group.id))).toEqual([[1], [4, 6]]);
    expect(runs.map((run) => run.run)).toEqual([first, second]);
    expect(new Set(rows.map((row) => row.key)).size).toBe(rows.length);
  });

  it('gives a run or group the same key after other groups are removed, and a group stored twice two keys', () => {
    const a = fileGroup('a', ['/x']);
    const b = fileGroup('b', ['/y']);
    const before = buildHistoryRows([dedupeRun(EARLIER, [a]), dedupeRun(LATER, [a, b, b])], EN);
    const after = buildHistoryRows([dedupeRun(EARLIER, []), dedupeRun(LATER, [b, b])], EN);
    // Before: run 0, its group a; run 1, its groups a, b and b again. After: run 1, b, b.
    const keysBefore = before.rows.filter((row) => row.kind !== RowKind.File).map((row) => row.key);
    const keysAfter = after.rows.filter((row) => row.kind !== RowKind.File).map((row) => row.key);
    expect(keysAfter).toEqual([keysBefore[2], keysBefore[4], keysBefore[5]]);
    expect(keysBefore[4]).not.toBe(keysBefore[5]);
  });

  it.each([
    ['en-US', '3/2/2026, 9:30:00 PM'],
    ['de-DE', '2.3.2026, 21:30:00'],
    ['de-AT', '2.3.2026, 21:30:00'],
  ])('writes the run moment as usual in %s', (language, date) => {
    // A moment without a zone is local time, as the page shows it.
    const run = dedupeRun('2026-03-02T21:30:00', [fileGroup('a', ['/x'])]);
    expect(runDateText(run, language)).toBe(date);
    expect(buildHistoryRows([run], language).rows[0]?.path).toEqual([date]);
  });

  it('leaves the form of the moment to the web view for a tag the date functions refuse', () => {
    const run = dedupeRun(LATER, []);
    expect(runDateText(run, 'en_US')).toBe(new Date(LATER).toLocaleString());
  });
});
