import { renderHook } from '@testing-library/react';
import { Provider, createStore } from 'jotai';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import type { DedupeFileGroup, DedupeResult, FailedResult } from '../records/dedupe';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { installFakeBackEnd } from '../test/fakeBackEnd';
import { installFakeBridge } from '../test/fakeBridge';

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

describe('the scan operation', () => {
  it('logs the folders, sends them, and leaves out groups whose deletion failed before', async () => {
    const answer = [group('/a', HASH_A), group('/b', HASH_B), group('/c', HASH_C)];
    const { scan, bridge, logged } = await setUp(
      { failed_deletes: [HASH_B, HASH_B] },
      { scan_duplicates: () => answer },
    );
    const outcome = await scan(['/home/', '/media/usb/']);
    expect(bridge.invoke).toHaveBeenCalledWith('scan_duplicates', {
      dirs: ['/home/', '/media/usb/'],
    });
    expect(logged).toContainEqual({
      level: 3,
      message: 'Going to scan directories:" /home/, /media/usb/"',
    });
    expect(outcome).toEqual({ ok: true, value: [answer[0], answer[2]] });
  });

  it.each([
    ['an empty answer', [], [], true],
    ['an answer whose groups all failed before', [group('/b', HASH_B)], [], false],
  ])(
    'gives no groups for %s, logging only a truly empty one',
    async (_case, answer, expected, logsNone) => {
      const { scan, logged } = await setUp(
        { failed_deletes: [HASH_B] },
        { scan_duplicates: () => answer },
      );
      expect(await scan(['/'])).toEqual({ ok: true, value: expected });
      expect(logged.some((record) => record.message === 'No duplicates found')).toBe(logsNone);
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
  it('records a run of the linked groups and remembers every failed hash', async () => {
    const answer: DedupeResult = {
      space_saved: 2_000_000,
      groups: [
        dedupeGroup(HASH_A, 2, []),
        dedupeGroup(HASH_B, 0, [failure('/b1', HASH_B), failure('/b2', HASH_B)]),
        dedupeGroup(HASH_C, 1, [
          failure('/c1', HASH_C),
          failure('/c2', null),
          failure('/c3', undefined),
        ]),
      ],
    };
    const earlier = { space_saved: 5, groups: [], date: '2026-12-01T10:00:00.000Z' };
    const { dedupe, store, logged, bridge } = await setUp(
      { dedupe_results: [earlier], failed_deletes: [HASH_B] },
      { dedupe: () => answer },
    );
    const sent = [group('/kept-a', HASH_A)];
    const before = Date.now();
    const outcome = await dedupe(sent);
    await vi.waitFor(() => {
      expect(store.saved()?.failed_deletes).toBeDefined();
    });

    expect(bridge.invoke).toHaveBeenCalledWith('dedupe', { groups: sent });
    const kept = { space_saved: 2_000_000, groups: [answer.groups[0], answer.groups[2]] };
    expect(outcome).toEqual({ ok: true, value: kept });
    const runs = store.values.get('dedupe_results') as { date: string }[];
    expect(runs).toHaveLength(2);
    expect(runs[0]).toEqual(earlier);
    const run = runs[1];
    expect(run).toEqual({
      ...kept,
      date: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) as string,
    });
    expect(Date.parse(run?.date ?? '')).toBeGreaterThanOrEqual(before - 1);
    expect(store.values.get('failed_deletes')).toEqual([HASH_B, HASH_B, HASH_B, HASH_C]);
    expect(logged).toContainEqual({
      level: 5,
      message: `Failed to delete: ${HASH_B}, ${HASH_B}, ${HASH_C}`,
    });
  });

  it('records even a deletion of nothing, and logs no failure', async () => {
    const { dedupe, store, logged } = await setUp(
      {},
      { dedupe: () => ({ space_saved: 0, groups: [] }) },
    );
    expect(await dedupe([])).toEqual({ ok: true, value: { space_saved: 0, groups: [] } });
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
