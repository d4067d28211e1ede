import { renderHook } from '@testing-library/react';
import { Provider, createStore } from 'jotai';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';

import type { DedupeRun, FailedResult, RestoreResult } from '../records/dedupe';
import { installFakeBackEnd, type FakeCommands } from '../test/fakeBackEnd';
import { dedupeRun, fileGroup, hashOf } from '../test/historyFixtures';

const EARLIER = '2026-03-01T08:00:00.000Z';
const LATER = '2026-03-02T08:00:00.000Z';

function answer(processed: string[], errors: FailedResult[] = []): RestoreResult {
  return { errors, restored_groups: [], processed_groups: processed };
}

function failure(path: string, message: string): FailedResult {
  return {
    original: '/kept/a.jpg',
    path,
    reason: 1,
    reason_msg: message,
    file_extension: 'jpg',
    hash: hashOf('a'),
  };
}

// The restore operation over fresh atoms and a fake back end whose store holds `runs`.
async function setUp(runs: DedupeRun[], commands: FakeCommands) {
  const backEnd = installFakeBackEnd({ dedupe_results: runs }, commands);
  vi.resetModules();
  const atoms = await import('../atoms');
  const values = createStore();
  atoms.keepPersistedValues(values);
  const wrapper = ({ children }: { children: ReactNode }) => (
    <Provider store={values}>{children}</Provider>
  );
  const { useRestoreDuplicates } = await import('./useRestoreDuplicates');
  const restore = renderHook(() => useRestoreDuplicates(), { wrapper }).result.current;
  const storedRuns = () => backEnd.store.values.get('dedupe_results') as DedupeRun[];
  return { ...backEnd, restore, storedRuns };
}

describe('the restore operation', () => {
  it('sends the groups as stored and gives the answer', async () => {
    const a = fileGroup('a', ['/a1', '/a2']);
    const b = fileGroup('b', ['/b1']);
    const restored = answer([a.hash, b.hash]);
    const { restore, bridge, logged } = await setUp([dedupeRun(EARLIER, [a, b])], {
      restore_duplicates: () => restored,
    });
    expect(await restore([b, a])).toEqual({ ok: true, value: restored });
    expect(bridge.invoke).toHaveBeenCalledWith('restore_duplicates', { groups: [b, a] });
    expect(logged.filter((record) => record.level === 5)).toEqual([]);
  });

  it('logs every file it could not restore in one record', async () => {
    const a = fileGroup('a', ['/a1', '/a2']);
    const { restore, logged } = await setUp([dedupeRun(EARLIER, [a])], {
      restore_duplicates: () =>
        answer(
          [a.hash],
          [failure('/a1', 'File: [/a1] is readonly'), failure('/a2', 'Permission denied')],
        ),
    });
    await restore([a]);
    expect(logged).toContainEqual({
      level: 5,
      message:
        'Failed to restore: [Path: /a1, Error: File: [/a1] is readonly], ' +
        '[Path: /a2, Error: Permission denied]',
    });
  });

  // Groups a (files /a1, /a2) and b, each stored in one run, and the states of a in a second run.
  const a = fileGroup('a', ['/a1', '/a2']);
  const b = fileGroup('b', ['/b1']);
  const aLinkedAgain = { ...fileGroup('a', ['/a2', '/a1']), space_saved: 7 };
  const aWithMore = fileGroup('a', ['/a1', '/a3']);

  it.each([
    [
      'a processed group leaves its run; a run left empty stays stored',
      [dedupeRun(EARLIER, [a]), dedupeRun(LATER, [b])],
      [a],
      [a.hash],
      [dedupeRun(EARLIER, [], a.space_saved), dedupeRun(LATER, [b])],
    ],
    [
      'a group sent but not processed stays',
      [dedupeRun(EARLIER, [a, b])],
      [a, b],
      [b.hash],
      [dedupeRun(EARLIER, [a], a.space_saved + b.space_saved)],
    ],
    [
      'the same group stored in a later run leaves both runs',
      [dedupeRun(EARLIER, [a, b]), dedupeRun(LATER, [aLinkedAgain])],
      [a],
      [a.hash],
      [
        dedupeRun(EARLIER, [b], a.space_saved + b.space_saved),
        dedupeRun(LATER, [], aLinkedAgain.space_saved),
      ],
    ],
    [
      'a group of the same content holding links the restore did not touch stays',
      [dedupeRun(EARLIER, [a]), dedupeRun(LATER, [aWithMore])],
      [a],
      [a.hash],
      [dedupeRun(EARLIER, [], a.space_saved), dedupeRun(LATER, [aWithMore])],
    ],
  ])('stores the history: %s', async (_case, runs, sent, processed, expected) => {
    const { restore, storedRuns, store } = await setUp(runs, {
      restore_duplicates: () => answer(processed),
    });
    await restore(sent);
    expect(storedRuns()).toEqual(expected);
    await vi.waitFor(() => {
      expect(store.saved()?.dedupe_results).toEqual(expected);
    });
  });

  it('gives back a refusal, logged as its JSON text, and leaves the history alone', async () => {
    const runs = [dedupeRun(EARLIER, [a])];
    const { restore, logged, store } = await setUp(runs, {
      restore_duplicates: () => {
        throw 'invalid type: string "x", expected struct DedupeFileGroup';
      },
    });
    expect(await restore([a])).toEqual({
      ok: false,
      error: 'invalid type: string "x", expected struct DedupeFileGroup',
    });
    expect(logged).toContainEqual({
      level: 5,
      message: '"invalid type: string \\"x\\", expected struct DedupeFileGroup"',
    });
    expect(store.calls.filter((call) => call.startsWith('set'))).toEqual([]);
    expect(store.values.get('dedupe_results')).toEqual(runs);
  });
});
