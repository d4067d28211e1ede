import { createStore } from 'jotai';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeBackEnd } from '../test/fakeBackEnd';
import { dedupeRun, fileGroup } from '../test/historyFixtures';

type Atoms = typeof import('./index');

// Fresh atoms (their loads start when evaluated) over a fake back end whose store holds `stored`.
async function load(stored: Record<string, unknown>, commands = {}) {
  const backEnd = installFakeBackEnd(stored, commands);
  vi.resetModules();
  const atoms = await import('./index');
  const values = createStore();
  atoms.keepPersistedValues(values);
  return { ...backEnd, atoms, values };
}

const DRIVE = {
  Name: '/home',
  DriveType: 3,
  FreeSpace: 1,
  Size: 2,
  VolumeName: 'home',
  FileSystem: 'ext4',
};
const RUN = dedupeRun('2026-03-01T08:00:00.000Z', [fileGroup('a', ['/x/a.jpg'])]);
const brokenGroup = { ...fileGroup('b', ['/x/b.jpg']), linked: [{ path: 7 }] };
const FAILURE = {
  original: '/x/kept.jpg',
  path: '/x/copy.jpg',
  reason: 17,
  reason_msg: 'File: [/x/copy.jpg] has different permissions than original file',
  file_extension: 'jpg',
  hash: 'e'.repeat(32),
};
const failedGroup = (failure: Record<string, unknown>) => ({
  ...fileGroup('e', ['/x/e.jpg']),
  errors: [failure],
});
const REMEMBERED = {
  hash: 'e'.repeat(32),
  original: '/x/kept.jpg',
  path: '/x/copy.jpg',
  file_state: 'opaque state',
};

const KEYS: [
  string,
  (atoms: Atoms) => Parameters<ReturnType<typeof createStore>['get']>[0],
  unknown,
][] = [
  ['show_intro', (atoms) => atoms.showIntroAtom, true],
  ['selected_drives', (atoms) => atoms.selectedDrivesAtom, []],
  ['last_scan', (atoms) => atoms.lastScanAtom, null],
  ['analysis_history', (atoms) => atoms.analysisHistoryAtom, []],
  ['dedupe_results', (atoms) => atoms.dedupeResultsAtom, []],
  ['failed_deletes', (atoms) => atoms.failedDeletesAtom, []],
  ['removed_duplicates', (atoms) => atoms.removedDuplicatesAtom, []],
];

// Wrong values per key: the common wrong types, then lists of wrong things.
const MISTYPED: [string, unknown][] = [
  ...KEYS.flatMap(([key]): [string, unknown][] => [
    [key, {}],
    [key, 42],
    [key, 'text'],
  ]),
  ...['show_intro', 'selected_drives', 'analysis_history', 'dedupe_results', 'failed_deletes'].map(
    (key): [string, unknown] => [key, null],
  ),
  ['show_intro', [true]],
  ['selected_drives', [1]],
  ['selected_drives', [{ ...DRIVE, Name: 5 }]],
  ['selected_drives', [{ Name: '/home' }]],
  ['selected_drives', [{ ...DRIVE, Access: 'ro' }]],
  ['last_scan', 'not a date'],
  ['last_scan', []],
  ['analysis_history', [{ date: 5 }]],
  ['analysis_history', ['2026-03-01']],
  ['failed_deletes', [5]],
  ['failed_deletes', [null]],
  ['failed_deletes', [{ hash: 'e'.repeat(32) }]],
  ['failed_deletes', [{ ...REMEMBERED, file_state: null }]],
  ['failed_deletes', [{ ...REMEMBERED, path: 7 }]],
  ['failed_deletes', [{ ...REMEMBERED, reason: '17' }]],
  ['failed_deletes', [{ ...REMEMBERED, reason: -1 }]],
  ['failed_deletes', [{ ...REMEMBERED, reason: 17, reason_msg: null }]],
  ['failed_deletes', ['a'.repeat(32), REMEMBERED, ['a'.repeat(32)]]],
  ['dedupe_results', [7]],
  ['dedupe_results', [{ ...RUN, groups: {} }]],
  ['dedupe_results', [{ ...RUN, date: 'never' }]],
  ['dedupe_results', [{ ...RUN, groups: [brokenGroup] }]],
  ['dedupe_results', [{ ...RUN, groups: [{ ...fileGroup('c', ['/c']), errors: null }] }]],
  ['dedupe_results', [{ ...RUN, groups: [{ ...fileGroup('c', ['/c']), file_size: -1 }] }]],
  ['dedupe_results', [{ ...RUN, groups: [failedGroup({ ...FAILURE, file_state: 5 })] }]],
];

const STAMP = /^\d{8}T\d{6}Z$/;

describe('a persisted value of the wrong type', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each(MISTYPED)(
    '%s = %j: is kept aside, replaced by the default, and logged',
    async (key, value) => {
      const [, atomOf, fallback] = KEYS.find(([name]) => name === key) ?? [];
      if (!atomOf) throw new Error(`no atom for ${key}`);
      const { store, logged, atoms, values } = await load({ [key]: value });
      await expect(values.get(atomOf(atoms))).resolves.toEqual(fallback);
      const aside = [...store.values.keys()].filter((name) => name.startsWith(`${key}.mistyped-`));
      expect(aside).toHaveLength(1);
      const name = aside[0] ?? '';
      expect(name.slice(`${key}.mistyped-`.length)).toMatch(STAMP);
      // A list of runs keeps aside only its bad runs, which here are all of them.
      expect(store.saved()).toEqual({ [key]: fallback, [name]: value });
      expect(logged).toEqual([
        {
          level: 4,
          message: expect.stringContaining(
            `"${key}" is not of its type: kept aside as "${name}"`,
          ) as string,
        },
      ]);
    },
  );

  it.each(KEYS.map(([key, atomOf, fallback]) => [key, atomOf, fallback]))(
    '%s: its default and a sound value load without any write',
    async (key, atomOf, fallback) => {
      const sound: Record<string, unknown> = {
        show_intro: false,
        // Copies stored before drives told their access have none.
        selected_drives: [DRIVE, { ...DRIVE, Access: 3 }, { ...DRIVE, Access: null }],
        last_scan: '2026-03-01T08:00:00.000Z',
        analysis_history: [{ date: '2026-03-01T08:00:00.000Z' }],
        dedupe_results: [
          RUN,
          { ...RUN, run_id: 'f'.repeat(32) },
          {
            ...RUN,
            groups: [
              failedGroup(FAILURE),
              failedGroup({ ...FAILURE, file_state: null }),
              failedGroup({ ...FAILURE, file_state: 'opaque state' }),
            ],
          },
        ],
        // With the failure's reason, as now written, and without, as older versions wrote them.
        failed_deletes: [
          REMEMBERED,
          { ...REMEMBERED, path: '/x/other.jpg', reason: 17, reason_msg: FAILURE.reason_msg },
        ],
        removed_duplicates: [{ anything: 1 }],
      };
      for (const value of [fallback, sound[key]]) {
        const { store, logged, atoms, values } = await load({ [key]: value });
        await expect(values.get(atomOf(atoms))).resolves.toEqual(value);
        expect(store.saved()).toBeUndefined();
        expect(logged).toEqual([]);
      }
    },
  );

  // Older versions kept bare group hashes: not of the wrong type, but they can never be checked,
  // so they hide nothing and go at the next write.
  it.each([
    ['hashes of an older version', ['a'.repeat(32), 'b'.repeat(32), 'a'.repeat(32)], []],
    ['hashes and entries', ['a'.repeat(32), REMEMBERED, 'b'.repeat(32)], [REMEMBERED]],
  ])(
    'failed_deletes holding %s loads without keeping anything aside',
    async (_case, stored, inUse) => {
      const { store, logged, atoms, values } = await load({ failed_deletes: stored });
      await expect(values.get(atoms.failedDeletesAtom)).resolves.toEqual(inUse);
      expect(store.saved()).toBeUndefined();
      expect(logged).toEqual([]);
      // The next write leaves the hashes out.
      await values.set(atoms.failedDeletesAtom, [...inUse, { ...REMEMBERED, path: '/x/new.jpg' }]);
      expect(store.saved()).toEqual({
        failed_deletes: [...inUse, { ...REMEMBERED, path: '/x/new.jpg' }],
      });
    },
  );

  it('keeps the sound runs of a history in use and sets aside only the others', async () => {
    const bad = { ...RUN, groups: [brokenGroup] };
    const later = dedupeRun('2026-03-02T08:00:00.000Z', [fileGroup('d', ['/d'])]);
    const { store, atoms, values } = await load({ dedupe_results: [RUN, bad, later, null] });
    await expect(values.get(atoms.dedupeResultsAtom)).resolves.toEqual([RUN, later]);
    const saved = store.saved() ?? {};
    expect(saved.dedupe_results).toEqual([RUN, later]);
    const asideName = Object.keys(saved).find((name) => name !== 'dedupe_results') ?? '';
    expect(saved[asideName]).toEqual([bad, null]);
  });

  it('takes the next free name when the first is taken', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-12-15T08:00:00.250Z'));
    const taken = 'show_intro.mistyped-20261215T080000Z';
    const { store, atoms, values } = await load({ show_intro: null, [taken]: 'older' });
    await values.get(atoms.showIntroAtom);
    expect(store.values.get(taken)).toBe('older');
    expect(store.values.get(`${taken}-1`)).toBeNull();
  });

  it('fails the load and leaves the file as it was when the store refuses to keep the value aside', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { store, atoms, values } = await load(
      { dedupe_results: {} },
      {
        'plugin:store|save': () => {
          throw 'No space left on device (os error 28)';
        },
      },
    );
    await expect(values.get(atoms.dedupeResultsAtom)).rejects.toBe(
      'No space left on device (os error 28)',
    );
    expect(store.saved()).toBeUndefined();
  });
});
