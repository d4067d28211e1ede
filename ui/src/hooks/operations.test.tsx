import { renderHook } from '@testing-library/react';
import { Provider, createStore } from 'jotai';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import type {
  DedupeFileGroup,
  DedupeResult,
  FailedResult,
  RememberedFailure,
} from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { installFakeBackEnd } from '../test/fakeBackEnd';
import { installFakeBridge } from '../test/fakeBridge';
import { NO_GAPS, type ScanGaps } from '../records/scanGaps';
import type { LeftOut } from './standingFailures';

const HASH_A = 'a'.repeat(32);
const HASH_B = 'b'.repeat(32);
const HASH_C = 'c'.repeat(32);

function group(path: string, hash: string): DuplicateGroup {
  return {
    name: path.slice(1),
    extension: 'jpg',
    path,
    files: [`${path}.copy`],
    file_size: 1_000_000,
    group_size: 2_000_000,
    duplicates_size: 1_000_000,
    hash,
  };
}

function failure(path: string, hash: string | null | undefined): FailedResult {
  const failed: FailedResult = {
    original: '/kept',
    path,
    reason: 3,
    reason_msg: 'Permission denied (os error 13)',
    file_extension: 'jpg',
  };
  return hash === undefined ? failed : { ...failed, hash };
}

function dedupeGroup(hash: string, linked: number, errors: FailedResult[]): DedupeFileGroup {
  return {
    extension: 'jpg',
    original: `/kept-${hash.slice(0, 1)}`,
    linked: Array.from({ length: linked }, (_, i) => ({
      original: `/kept-${hash.slice(0, 1)}`,
      path: `/copy-${String(i)}`,
      date: '2026-12-14 20:00:00',
      file_extension: 'jpg',
      file_size: 1_000_000,
    })),
    errors,
    file_size: 1_000_000,
    space_saved: linked * 1_000_000,
    hash,
  };
}

// Fresh atoms over a fake back end; `commands` adds the page commands under test.
async function setUp(
  stored: Record<string, unknown>,
  commands: Parameters<typeof installFakeBridge>[0],
) {
  const { store, logged, bridge } = installFakeBackEnd(stored, commands);
  vi.resetModules();
  const atoms = await import('../atoms');
  const values = createStore();
  atoms.keepPersistedValues(values);
  const wrapper = ({ children }: { children: ReactNode }) => (
    <Provider store={values}>{children}</Provider>
  );
  const { useScan } = await import('./useScan');
  const { useDedupe } = await import('./useDedupe');
  const scan = renderHook(() => useScan(), { wrapper }).result.current;
  const dedupe = renderHook(() => useDedupe(), { wrapper }).result.current;
  return { store, bridge, logged, atoms, values, scan, dedupe };
}

// A remembered failure of the copy `path` of the kept copy `original`.
function remembered(original: string, path: string): RememberedFailure {
  return {
    hash: HASH_A,
    original,
    path,
    file_state: `state of ${path}`,
    reason: 17,
    reason_msg: `File: [${path}] has different permissions than original file`,
  };
}

function reasonOf({ reason, reason_msg }: FailedResult) {
  return { reason, reason_msg };
}

// A group whose kept copy is `path` and whose copies are `path`.0, `path`.1, …
function groupOf(path: string, hash: string, copies: number): DuplicateGroup {
  return {
    ...group(path, hash),
    files: Array.from({ length: copies }, (_, i) => `${path}.${String(i)}`),
    group_size: (copies + 1) * 1_000_000,
    duplicates_size: copies * 1_000_000,
  };
}

describe('the scan operation', () => {
  it('logs the folders and sends them', async () => {
    const answer = [group('/a', HASH_A)];
    const { scan, bridge, logged } = await setUp({}, { scan_duplicates: () => answer });
    const outcome = await scan(['/home/', '/media/usb/']);
    expect(bridge.invoke).toHaveBeenCalledWith('scan_duplicates', {
      dirs: ['/home/', '/media/usb/'],
    });
    expect(logged).toContainEqual({
      level: 3,
      message: 'Going to scan directories:" /home/, /media/usb/"',
    });
    expect(outcome).toEqual({
      ok: true,
      value: { groups: answer, leftOut: { copies: [], wholeGroups: 0 }, gaps: NO_GAPS },
    });
  });

  // What the scan could not read is asked right after it; an answer that cannot be read, or a
  // refusal, proves nothing: it is logged, and the groups are offered without an account.
  const closed = { path: '/home/closed', kind: 'folder', message: 'Permission denied' };
  it.each<[string, () => unknown, ScanGaps, string | undefined]>([
    [
      'an answer',
      () => ({ count: 1, entries: [closed] }),
      { count: 1, entries: [closed] },
      'could not read 1',
    ],
    [
      'a count short of the entries',
      () => ({ count: 0, entries: [closed] }),
      { count: 1, entries: [closed] },
      'could not read 1',
    ],
    [
      'more than were sent',
      () => ({ count: 900, entries: [closed] }),
      { count: 900, entries: [closed] },
      'could not read 900',
    ],
    ['nothing left out', () => ({ count: 0, entries: [] }), NO_GAPS, undefined],
    [
      'a refusal',
      () => {
        throw 'command scan_gaps not found';
      },
      NO_GAPS,
      'Could not ask',
    ],
    [
      'an answer of another shape',
      () => ({ count: '1', entries: [] }),
      NO_GAPS,
      'came as {"count":"1","entries":[]}',
    ],
    ['entries of another shape', () => ({ count: 1, entries: [{ path: 1 }] }), NO_GAPS, 'came as'],
    ['no answer', () => null, NO_GAPS, 'came as null'],
  ])('carries what the scan could not read: %s', async (_case, answer, gaps, warned) => {
    const found = [group('/a', HASH_A)];
    const { scan, bridge, logged } = await setUp(
      {},
      { scan_duplicates: () => found, scan_gaps: answer },
    );
    const outcome = await scan(['/home/']);
    expect(outcome).toEqual({
      ok: true,
      value: { groups: found, leftOut: { copies: [], wholeGroups: 0 }, gaps },
    });
    const names = bridge.invoke.mock.calls.map(([name]) => name);
    expect(names.indexOf('scan_gaps')).toBe(names.indexOf('scan_duplicates') + 1);
    const warnings = logged.filter((record) => record.level === 4);
    expect(warnings.map((record) => record.message)).toEqual(
      warned === undefined ? [] : [expect.stringContaining(warned) as string],
    );
  });

  const A = groupOf('/a', HASH_A, 3);
  const B = groupOf('/b', HASH_B, 1);
  const C = groupOf('/c', HASH_C, 2);
  const aStands = remembered('/a', '/a.1');
  const bStands = remembered('/b', '/b.0');
  const cGone = remembered('/c', '/c.0');
  // Names the copy of another group's kept copy: it hides nothing of A.
  const otherOriginal = remembered('/elsewhere', '/a.0');
  const withoutA1: DuplicateGroup = {
    ...A,
    files: ['/a.0', '/a.2'],
    group_size: 3_000_000,
    duplicates_size: 2_000_000,
  };

  const refused = () => {
    throw 'unknown command failures_standing';
  };

  // What the page says it left out: the copies, in the scan's order with their kept copies and
  // reasons, and how many groups went whole.
  const leftOut = (wholeGroups: number, ...copies: RememberedFailure[]): LeftOut => ({
    copies: copies.map(({ original, path, reason, reason_msg }) => ({
      original,
      path,
      reason,
      reason_msg,
    })),
    wholeGroups,
  });
  const none = leftOut(0);

  // The stored entries; the back end's verdicts (or its refusal; none when nothing is to be
  // asked); the groups given and what was left out; failed_deletes as written back (none when
  // nothing is written); whether the check was found wanting (and nothing hidden).
  it.each<
    [
      string,
      unknown[],
      (() => unknown) | undefined,
      DuplicateGroup[],
      LeftOut,
      unknown[] | undefined,
      boolean,
    ]
  >([
    [
      'standing copies are left out and entries no longer standing forgotten',
      [aStands, cGone, bStands, otherOriginal],
      () => [true, false, true, true],
      [withoutA1, C],
      leftOut(1, aStands, bStands),
      [aStands, bStands, otherOriginal],
      false,
    ],
    ['every entry forgotten', [cGone, aStands], () => [false, false], [A, B, C], none, [], false],
    [
      'every entry standing',
      [aStands],
      () => [true],
      [withoutA1, B, C],
      leftOut(0, aStands),
      undefined,
      false,
    ],
    ['a refused check', [aStands, bStands], refused, [A, B, C], none, undefined, true],
    ['an answer one short', [aStands, bStands], () => [true], [A, B, C], none, undefined, true],
    ['an answer not of booleans', [aStands], () => ['yes'], [A, B, C], none, undefined, true],
    ['an answer that is no list', [aStands], () => ({ 0: true }), [A, B, C], none, undefined, true],
    ['no entries', [], undefined, [A, B, C], none, undefined, false],
    ['hashes of an older version', ['b'.repeat(32)], undefined, [A, B, C], none, undefined, false],
  ])('%s', async (_case, stored, standing, expected, left, written, wanting) => {
    const { scan, bridge, store, logged } = await setUp(
      { failed_deletes: stored },
      { scan_duplicates: () => [A, B, C], failures_standing: standing ?? (() => []) },
    );
    expect(await scan(['/'])).toEqual({
      ok: true,
      value: { groups: expected, leftOut: left, gaps: NO_GAPS },
    });
    const asked = bridge.invoke.mock.calls.filter(([name]) => name === 'failures_standing');
    const sent = (stored as RememberedFailure[]).map(({ original, path, file_state }) => ({
      original,
      path,
      file_state,
    }));
    expect(asked).toEqual(standing ? [['failures_standing', { failures: sent }]] : []);
    if (written) {
      await vi.waitFor(() => {
        expect(store.saved()?.failed_deletes).toEqual(written);
      });
    } else {
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(store.saved()).toBeUndefined();
    }
    const unchecked = logged.filter(
      (record) => record.level === 4 && record.message.includes('no copy is left out'),
    );
    expect(unchecked).toHaveLength(wanting ? 1 : 0);
  });

  it.each([
    ['an empty answer', [], [], none, true],
    [
      'an answer whose copies all stand',
      [group('/b', HASH_B)],
      [],
      leftOut(1, remembered('/b', '/b.copy')),
      false,
    ],
  ])(
    'gives no groups for %s, logging only a truly empty one, and forgets what is gone',
    async (_case, answer, expected, left, logsNone) => {
      const stands = remembered('/b', '/b.copy');
      const gone = remembered('/x', '/x.copy');
      const { scan, logged, store } = await setUp(
        { failed_deletes: [stands, gone] },
        { scan_duplicates: () => answer, failures_standing: () => [true, false] },
      );
      expect(await scan(['/'])).toEqual({
        ok: true,
        value: { groups: expected, leftOut: left, gaps: NO_GAPS },
      });
      expect(logged.some((record) => record.message === 'No duplicates found')).toBe(logsNone);
      await vi.waitFor(() => {
        expect(store.saved()?.failed_deletes).toEqual([stands]);
      });
    },
  );

  it('logs a refusal as the JSON of its text and gives it back', async () => {
    const { scan, logged } = await setUp(
      {},
      {
        scan_duplicates: () => {
          throw 'No such file or directory (os error 2)';
        },
      },
    );
    expect(await scan(['/gone/'])).toEqual({
      ok: false,
      error: 'No such file or directory (os error 2)',
    });
    expect(logged).toContainEqual({
      level: 5,
      message: '"No such file or directory (os error 2)"',
    });
  });
});

describe('the delete operation', () => {
  it('records a run of the linked groups, remembers the failures that recur, and logs them all', async () => {
    const standing = (path: string, hash: string | null | undefined, state: string | null) => ({
      ...failure(path, hash),
      reason: 17,
      reason_msg: `File: [${path}] has different permissions than original file`,
      file_state: state,
    });
    const b1 = standing('/b1', HASH_B, 'state b1');
    const b2 = standing('/b2', HASH_B, null);
    const c1 = standing('/c1', HASH_C, 'state c1');
    const c2 = failure('/c2', undefined);
    const c3 = standing('/c3', null, 'state c3');
    const answer: DedupeResult = {
      space_saved: 2_000_000,
      groups: [
        dedupeGroup(HASH_A, 2, []),
        dedupeGroup(HASH_B, 0, [b1, b2]),
        dedupeGroup(HASH_C, 1, [c1, c2, c3]),
      ],
    };
    const earlier = { space_saved: 5, groups: [], date: '2026-12-01T10:00:00.000Z' };
    const elsewhere = remembered('/kept', '/elsewhere');
    const c1Before = { ...remembered('/kept', '/c1'), file_state: 'c1 before' };
    const { dedupe, store, logged, bridge } = await setUp(
      { dedupe_results: [earlier], failed_deletes: [HASH_B, elsewhere, c1Before] },
      { dedupe: () => answer },
    );
    const sent = [group('/kept-a', HASH_A)];
    const before = Date.now();
    const outcome = await dedupe(sent);
    await vi.waitFor(() => {
      expect(store.saved()?.failed_deletes).toBeDefined();
    });

    expect(bridge.invoke).toHaveBeenCalledWith('dedupe', { groups: sent });
    // The history keeps the groups with links, each as the back end answered it.
    const kept = { space_saved: 2_000_000, groups: [answer.groups[0], answer.groups[2]] };
    expect(outcome).toEqual({ ok: true, value: { run: kept, failures: [b1, b2, c1, c2, c3] } });
    const runs = store.values.get('dedupe_results') as { date: string }[];
    expect(runs).toHaveLength(2);
    expect(runs[0]).toEqual(earlier);
    const run = runs[1];
    expect(run).toEqual({
      ...kept,
      date: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) as string,
    });
    expect(Date.parse(run?.date ?? '')).toBeGreaterThanOrEqual(before - 1);
    // Only failures with a state of their files; a hash of an older version goes, and a copy's
    // newer entry replaces its older one.
    expect(store.values.get('failed_deletes')).toEqual([
      elsewhere,
      // With the failure's reason, which a later scan shows for the copy it leaves out.
      { ...remembered('/kept', '/b1'), hash: HASH_B, file_state: 'state b1', ...reasonOf(b1) },
      { ...remembered('/kept', '/c1'), hash: HASH_C, file_state: 'state c1', ...reasonOf(c1) },
      { ...remembered('/kept', '/c3'), hash: HASH_C, file_state: 'state c3', ...reasonOf(c3) },
    ]);
    expect(logged).toContainEqual({
      level: 5,
      message:
        'Failed to delete: ' +
        '[Path: /b1, Reason: File: [/b1] has different permissions than original file], ' +
        '[Path: /b2, Reason: File: [/b2] has different permissions than original file], ' +
        '[Path: /c1, Reason: File: [/c1] has different permissions than original file], ' +
        '[Path: /c2, Reason: Permission denied (os error 13)], ' +
        '[Path: /c3, Reason: File: [/c3] has different permissions than original file]',
    });
  });

  it('records even a deletion of nothing, and logs no failure', async () => {
    const { dedupe, store, logged } = await setUp(
      {},
      { dedupe: () => ({ space_saved: 0, groups: [] }) },
    );
    expect(await dedupe([])).toEqual({
      ok: true,
      value: { run: { space_saved: 0, groups: [] }, failures: [] },
    });
    await vi.waitFor(() => {
      expect(store.saved()?.dedupe_results).toHaveLength(1);
    });
    expect(store.values.get('failed_deletes')).toEqual([]);
    expect(logged.filter((record) => record.level === 5)).toEqual([]);
  });

  it('logs a refusal and records nothing', async () => {
    const { dedupe, store, logged } = await setUp(
      {},
      {
        dedupe: () => {
          throw 'invalid args `groups` for command `dedupe`';
        },
      },
    );
    expect(await dedupe([group('/a', HASH_A)])).toEqual({
      ok: false,
      error: 'invalid args `groups` for command `dedupe`',
    });
    expect(logged).toContainEqual({
      level: 5,
      message: '"invalid args `groups` for command `dedupe`"',
    });
    expect(store.saved()).toBeUndefined();
  });
});

describe('the delete operation’s sending', () => {
  const NOTHING: DedupeResult = { space_saved: 0, groups: [] };
  const sent = [group('/a', HASH_A)];

  it('sends the deletion in the turn of the call once the history and the failures have loaded', async () => {
    const { dedupe, bridge, atoms, values } = await setUp({}, { dedupe: () => NOTHING });
    // As the home page does: it reads the load states all along.
    const historyLoad = atoms.loadState(atoms.dedupeResultsAtom);
    const failuresLoad = atoms.loadState(atoms.failedDeletesAtom);
    values.sub(historyLoad, () => undefined);
    values.sub(failuresLoad, () => undefined);
    await vi.waitFor(() => {
      expect([values.get(historyLoad).state, values.get(failuresLoad).state]).toEqual([
        'loaded',
        'loaded',
      ]);
    });

    const outcome = dedupe(sent);
    // No await in between: the page renders nothing before the deletion is on its way.
    expect(bridge.invoke).toHaveBeenCalledWith('dedupe', { groups: sent });
    expect(await outcome).toEqual({ ok: true, value: { run: NOTHING, failures: [] } });
  });

  it('waits with the deletion until the history has loaded', async () => {
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    // The store's own answer, once the history may load.
    const real: { get?: (args?: Record<string, unknown>) => unknown } = {};
    const { dedupe, bridge, store } = await setUp(
      { dedupe_results: [] },
      {
        dedupe: () => NOTHING,
        'plugin:store|get': async (args) => {
          if (args?.key === 'dedupe_results') await gate;
          return real.get?.(args);
        },
      },
    );
    real.get = store.commands['plugin:store|get'];

    const outcome = dedupe(sent);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.invoke).not.toHaveBeenCalledWith('dedupe', expect.anything());
    release();
    expect(await outcome).toEqual({ ok: true, value: { run: NOTHING, failures: [] } });
    expect(bridge.invoke).toHaveBeenCalledWith('dedupe', { groups: sent });
  });
});

describe('the delete operation and the back end’s record of the run', () => {
  const RUN_ID = '0123456789abcdef0123456789abcdef';
  const answer: DedupeResult = {
    space_saved: 1_000_000,
    groups: [dedupeGroup(HASH_A, 1, [])],
    run_id: RUN_ID,
  };

  function calls(bridge: ReturnType<typeof installFakeBridge>): string[] {
    return bridge.invoke.mock.calls
      .map(([name, args]) => (name === 'plugin:store|set' ? `set ${String(args?.key)}` : name))
      .filter((name) => !name.startsWith('plugin:log') && name !== 'plugin:store|has');
  }

  it('reports the run stored only after the history with it was saved', async () => {
    let savedWhenReported: unknown = 'not reported';
    const { dedupe, store } = await setUp(
      {},
      {
        dedupe: () => answer,
        run_recorded: (args) => {
          expect(args).toEqual({ run_id: RUN_ID });
          savedWhenReported = store.saved()?.dedupe_results;
          return null;
        },
      },
    );
    await dedupe([group('/kept-a', HASH_A)]);
    const run = { ...answer, date: expect.any(String) as string };
    await vi.waitFor(() => {
      expect(savedWhenReported).toEqual([run]);
    });
    expect(store.values.get('dedupe_results')).toEqual([run]);
  });

  // The back end could not write or make durable its own record of the run: the links are made
  // and the run is recorded and reported as any other, but the page is told why, and so is the
  // log. An empty text, like an empty run_id, tells nothing.
  it.each<[string, Partial<DedupeResult>, string | undefined]>([
    [
      'a reason',
      { record_error: 'Input/output error (os error 5)' },
      'Input/output error (os error 5)',
    ],
    ['null', { record_error: null }, undefined],
    ['an empty text', { record_error: '' }, undefined],
    ['no member', {}, undefined],
  ])(
    'stores the run as answered and passes on a record error given as %s',
    async (_case, member, recordError) => {
      const answered: DedupeResult = { ...answer, ...member };
      const { dedupe, store, logged, bridge } = await setUp(
        {},
        { dedupe: () => answered, run_recorded: () => null },
      );
      const outcome = await dedupe([group('/kept-a', HASH_A)]);
      expect(outcome).toEqual({ ok: true, value: { run: answered, failures: [], recordError } });
      const run = { ...answered, date: expect.any(String) as string };
      await vi.waitFor(() => {
        expect(store.saved()?.dedupe_results).toEqual([run]);
      });
      await vi.waitFor(() => {
        expect(calls(bridge)).toContain('run_recorded');
      });
      expect(logged.filter((record) => record.level === 5)).toEqual(
        recordError === undefined
          ? []
          : [
              {
                level: 5,
                message: `The record of deletion run ${RUN_ID} could not be written: ${recordError}`,
              },
            ],
      );
    },
  );

  it('reports nothing for a run that linked nothing', async () => {
    const { dedupe, bridge, store } = await setUp(
      {},
      { dedupe: () => ({ space_saved: 0, groups: [], run_id: '' }) },
    );
    await dedupe([]);
    await vi.waitFor(() => {
      expect(store.saved()?.failed_deletes).toBeDefined();
    });
    expect(calls(bridge)).not.toContain('run_recorded');
  });

  it('reports the run once a retried write of the history succeeds, not before', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let full = true;
      const { dedupe, bridge, store } = await setUp(
        {},
        {
          dedupe: () => answer,
          'plugin:store|save': () => {
            if (full) throw 'No space left on device (os error 28)';
            return null;
          },
        },
      );
      await dedupe([group('/kept-a', HASH_A)]);
      await vi.advanceTimersByTimeAsync(0);
      expect(calls(bridge)).not.toContain('run_recorded');
      expect(store.values.get('dedupe_results')).toHaveLength(1);
      full = false;
      await vi.advanceTimersByTimeAsync(1_000);
      expect(calls(bridge)).toContain('run_recorded');
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['the history', 'dedupe_results'],
    ['the failures', 'failed_deletes'],
  ])('sends no deletion while %s could not be loaded', async (_name, key) => {
    const { dedupe, bridge, logged } = await setUp(
      {},
      {
        dedupe: () => answer,
        'plugin:store|has': (args) => {
          if (args?.key === key) throw 'the store could not read its file';
          return false;
        },
      },
    );
    expect(await dedupe([group('/kept-a', HASH_A)])).toEqual({
      ok: false,
      error: 'the store could not read its file',
    });
    expect(calls(bridge)).not.toContain('dedupe');
    expect(logged).toContainEqual({
      level: 5,
      message: `Command "plugin:store|has" failed: the store could not read its file`,
    });
  });

  it('records the run when the stored history was not a list, keeping that value aside', async () => {
    const { dedupe, store } = await setUp(
      { dedupe_results: { not: 'a list' } },
      { dedupe: () => answer },
    );
    await dedupe([group('/kept-a', HASH_A)]);
    await vi.waitFor(() => {
      expect(store.saved()?.failed_deletes).toBeDefined();
    });
    expect(store.values.get('dedupe_results')).toEqual([
      { ...answer, date: expect.any(String) as string },
    ]);
    const aside = [...store.values.keys()].filter((name) => name.startsWith('dedupe_results.'));
    expect(aside.map((name) => store.values.get(name))).toEqual([{ not: 'a list' }]);
  });
});
