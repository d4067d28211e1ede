import { act, screen } from '@testing-library/react';
import { Provider, createStore, useAtom } from 'jotai';
import { Suspense } from 'react';
import { ErrorBoundary } from 'react-error-boundary';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeBridge } from '../test/fakeBridge';
import { fakeStore } from '../test/fakeStore';
import { renderSettled } from '../test/renderSettled';
import { deferred } from '../test/deferred';
import { dedupeRun, fileGroup } from '../test/historyFixtures';

const KEYS = [
  'show_intro',
  'selected_drives',
  'last_scan',
  'analysis_history',
  'dedupe_results',
  'failed_deletes',
  'removed_duplicates',
];

// A remembered deletion failure, named by one letter.
function failure(name: string) {
  return { hash: name.repeat(32), original: `/${name}`, path: `/${name}.copy`, file_state: name };
}

// The atoms start loading when their module is evaluated, so each test evaluates them afresh
// after its bridge is in place.
async function freshAtoms() {
  vi.resetModules();
  return import('./index');
}

describe('persisted values', () => {
  beforeEach(() => {
    window.localStorage.clear();
  });

  it('all start loading when the code is evaluated, side by side', async () => {
    const answer = deferred<boolean>();
    const asked: string[] = [];
    installFakeBridge({
      'plugin:store|has': (args) => {
        asked.push(String(args?.key));
        return answer.promise;
      },
    });
    await freshAtoms();
    // No load has had an answer yet, and every key has been asked for.
    expect(asked.sort()).toEqual([...KEYS].sort());
    answer.resolve(false);
  });

  it('have their defaults on a first start, and nothing is written', async () => {
    const store = fakeStore();
    installFakeBridge(store.commands);
    const atoms = await freshAtoms();
    const values = createStore();
    atoms.keepPersistedValues(values);
    const read = (value: Parameters<typeof values.get>[0]) => values.get(value);
    await expect(read(atoms.showIntroAtom)).resolves.toBe(true);
    await expect(read(atoms.selectedDrivesAtom)).resolves.toEqual([]);
    await expect(read(atoms.lastScanAtom)).resolves.toBeNull();
    await expect(read(atoms.analysisHistoryAtom)).resolves.toEqual([]);
    await expect(read(atoms.dedupeResultsAtom)).resolves.toEqual([]);
    await expect(read(atoms.failedDeletesAtom)).resolves.toEqual([]);
    await expect(read(atoms.removedDuplicatesAtom)).resolves.toEqual([]);
    expect(values.get(atoms.disableNavAtom)).toBe(false);
    // One question per key: being kept mounted does not load a second time.
    expect([...store.calls].sort()).toEqual(KEYS.map((key) => `has ${key}`).sort());
    expect(store.saved()).toBeUndefined();
  });

  it('make a reading component wait until loaded', async () => {
    const answer = deferred<boolean>();
    installFakeBridge({
      ...fakeStore({ show_intro: false }).commands,
      'plugin:store|has': (args) => (args?.key === 'show_intro' ? answer.promise : false),
      'plugin:store|get': () => false,
    });
    const { showIntroAtom } = await freshAtoms();
    function ShowIntro() {
      const [value] = useAtom(showIntroAtom);
      return <p>show intro: {String(value)}</p>;
    }
    await renderSettled(
      <Provider store={createStore()}>
        <Suspense fallback={<p>loading</p>}>
          <ShowIntro />
        </Suspense>
      </Provider>,
    );
    expect(screen.getByText('loading')).toBeInTheDocument();
    await act(async () => {
      answer.resolve(true);
      await answer.promise;
    });
    expect(screen.getByText('show intro: false')).toBeInTheDocument();
  });

  it('change in memory at once, then write the whole value and save', async () => {
    const [a, b] = [failure('a'), failure('b')];
    const store = fakeStore({ failed_deletes: [a] });
    const bridge = installFakeBridge(store.commands);
    const atoms = await freshAtoms();
    const values = createStore();
    atoms.keepPersistedValues(values);
    await values.get(atoms.failedDeletesAtom);
    const written = values.set(atoms.failedDeletesAtom, [a, b, b]);
    expect(values.get(atoms.failedDeletesAtom)).toEqual([a, b, b]);
    await written;
    expect(store.calls.slice(-2)).toEqual([
      `set failed_deletes=${JSON.stringify([a, b, b])}`,
      'save',
    ]);
    expect(store.saved()).toEqual({ failed_deletes: [a, b, b] });
    // A component mounting later sees the new value, not the one first loaded.
    function Failed() {
      const [value] = useAtom(atoms.failedDeletesAtom);
      return <p>{value.map((entry) => entry.path).join(',')}</p>;
    }
    await renderSettled(
      <Provider store={values}>
        <Failed />
      </Provider>,
    );
    expect(screen.getByText('/a.copy,/b.copy,/b.copy')).toBeInTheDocument();
    expect(bridge.invoke.mock.calls.filter(([name]) => name === 'plugin:store|has')).toHaveLength(
      KEYS.length,
    );
  });

  describe('the history of deletions', () => {
    const runOf = (letter: string) =>
      dedupeRun(`2026-12-1${letter === 'a' ? '1' : '2'}T20:00:00.000+01:00`, [
        fileGroup(letter, [`/copies/${letter}.jpg`]),
      ]);
    const [A, B, C] = [runOf('a'), runOf('b'), runOf('c')];

    async function history(initial: Record<string, unknown>, refuseSave = () => false) {
      const store = fakeStore(initial);
      installFakeBridge({
        ...store.commands,
        'plugin:log|log': () => null,
        'plugin:store|save': (args) => {
          if (refuseSave()) throw 'No space left on device (os error 28)';
          return store.commands['plugin:store|save'](args);
        },
      });
      const atoms = await freshAtoms();
      const values = createStore();
      atoms.keepPersistedValues(values);
      const loaded = await values.get(atoms.dedupeResultsAtom);
      return { store, atoms, values, loaded };
    }

    const writes = (calls: string[]) =>
      calls.filter((call) => /^(set|append) dedupe_results/.test(call));

    it('sends only the runs added at its end once what is stored is known', async () => {
      const { store, atoms, values, loaded } = await history({ dedupe_results: [A] });
      await values.set(atoms.dedupeResultsAtom, [...loaded, B]);
      await values.set(atoms.dedupeResultsAtom, [
        ...(await values.get(atoms.dedupeResultsAtom)),
        C,
      ]);
      // A restore takes runs out: the whole list again, and appends after it.
      const kept = (await values.get(atoms.dedupeResultsAtom)).filter((run) => run !== B);
      await values.set(atoms.dedupeResultsAtom, kept);
      await values.set(atoms.dedupeResultsAtom, [...kept, B]);
      expect(writes(store.calls)).toEqual([
        `append dedupe_results+=${JSON.stringify([B])}`,
        `append dedupe_results+=${JSON.stringify([C])}`,
        `set dedupe_results=${JSON.stringify([A, C])}`,
        `append dedupe_results+=${JSON.stringify([B])}`,
      ]);
      expect(store.saved()).toEqual({ dedupe_results: [A, C, B] });
    });

    it.each([
      ['no history is stored yet', {}, () => [B]],
      ['a run in the list was replaced', { dedupe_results: [A] }, () => [runOf('a'), B]],
    ])('sends the whole list when %s', async (_case, initial, next) => {
      const { store, atoms, values } = await history(initial);
      await values.set(atoms.dedupeResultsAtom, next());
      expect(writes(store.calls)).toEqual([`set dedupe_results=${JSON.stringify(next())}`]);
      expect(store.saved()).toEqual({ dedupe_results: next() });
    });

    it('sends the whole list after a write whose save failed, and stores each run once', async () => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      try {
        let full = false;
        const { store, atoms, values, loaded } = await history({ dedupe_results: [A] }, () => full);
        full = true;
        void values.set(atoms.dedupeResultsAtom, [...loaded, B]);
        await vi.advanceTimersByTimeAsync(0);
        expect(atoms.writeFailure('dedupe_results')).toBeDefined();
        full = false;
        // The append reached the store's memory before its save failed: appending again would
        // store the run twice.
        await vi.advanceTimersByTimeAsync(1_000);
        expect(writes(store.calls)).toEqual([
          `append dedupe_results+=${JSON.stringify([B])}`,
          `set dedupe_results=${JSON.stringify([A, B])}`,
        ]);
        expect(store.saved()).toEqual({ dedupe_results: [A, B] });
        await values.set(atoms.dedupeResultsAtom, [
          ...(await values.get(atoms.dedupeResultsAtom)),
          C,
        ]);
        expect(writes(store.calls).slice(-1)).toEqual([
          `append dedupe_results+=${JSON.stringify([C])}`,
        ]);
        expect(store.saved()).toEqual({ dedupe_results: [A, B, C] });
      } finally {
        vi.useRealTimers();
      }
    });
  });

  describe('when a write fails', () => {
    const FULL = 'No space left on device (os error 28)';

    // A back end whose store refuses to save while the disk is full, or refuses to set the keys
    // in `refusedKeys`, until freed; `calls` of the store tell what was tried.
    async function failingStore(refusedKeys: string[] = []) {
      let full = true;
      const store = fakeStore();
      const refusedSets: string[] = [];
      const logged: { level: number; message: string }[] = [];
      installFakeBridge({
        ...store.commands,
        'plugin:log|log': (args) => {
          logged.push(args as unknown as { level: number; message: string });
          return null;
        },
        'plugin:store|set': (args) => {
          if (full && refusedKeys.includes(String(args?.key))) {
            refusedSets.push(String(args?.key));
            throw 'the key is refused';
          }
          return store.commands['plugin:store|set'](args);
        },
        'plugin:store|save': (args) => {
          if (full && refusedKeys.length === 0) throw FULL;
          return store.commands['plugin:store|save'](args);
        },
      });
      const atoms = await freshAtoms();
      const values = createStore();
      atoms.keepPersistedValues(values);
      await Promise.all([values.get(atoms.lastScanAtom), values.get(atoms.showIntroAtom)]);
      return {
        store,
        refusedSets,
        logged,
        atoms,
        values,
        free: () => {
          full = false;
        },
      };
    }

    const flush = () => vi.advanceTimersByTimeAsync(0);

    beforeEach(() => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    });

    afterEach(() => {
      vi.useRealTimers();
    });

    it('logs it with the key and the reason, keeps the value, and retries after growing pauses', async () => {
      const { store, logged, atoms, values, free } = await failingStore();
      const moment = '2026-12-14T18:00:00.000Z';
      let stored = false;
      void values.set(atoms.lastScanAtom, moment).then(() => {
        stored = true;
      });
      await flush();
      expect(values.get(atoms.lastScanAtom)).toBe(moment);
      expect(logged).toContainEqual({ level: 5, message: `Could not store "last_scan": ${FULL}` });
      expect(logged).toContainEqual({
        level: 5,
        message: `Command "plugin:store|save" failed: ${FULL}`,
      });
      expect(atoms.writeFailure('last_scan')).toBe(FULL);
      const tries = () => store.calls.filter((call) => call.startsWith('set last_scan')).length;
      expect(tries()).toBe(1);
      // Pauses of 1, 2 and 4 seconds between the tries.
      for (const [pause, triesAfter] of [
        [999, 1],
        [1, 2],
        [1999, 2],
        [1, 3],
        [3999, 3],
      ] as const) {
        await vi.advanceTimersByTimeAsync(pause);
        expect(tries()).toBe(triesAfter);
      }
      expect(stored).toBe(false);
      free();
      await vi.advanceTimersByTimeAsync(1);
      expect(tries()).toBe(4);
      expect(stored).toBe(true);
      expect(store.saved()).toEqual({ last_scan: moment });
      expect(atoms.writeFailure('last_scan')).toBeUndefined();
    });

    it('writes the failed value again at the next successful write of any value', async () => {
      const { store, refusedSets, atoms, values, free } = await failingStore(['failed_deletes']);
      void values.set(atoms.failedDeletesAtom, [failure('a')]);
      await flush();
      expect(atoms.writeFailure('failed_deletes')).toBe('the key is refused');
      // Every retry spent, the value waits for the store to write again.
      await vi.advanceTimersByTimeAsync(60_000);
      expect(refusedSets).toHaveLength(5);
      free();
      await vi.advanceTimersByTimeAsync(60_000);
      const written = () => store.calls.filter((call) => call.startsWith('set failed_deletes'));
      expect(written()).toHaveLength(0);
      void values.set(atoms.showIntroAtom, false);
      await flush();
      expect(written()).toHaveLength(1);
      expect(store.saved()).toEqual({ show_intro: false, failed_deletes: [failure('a')] });
      expect(atoms.writeFailure('failed_deletes')).toBeUndefined();
    });

    it('writes only the latest of the values given meanwhile', async () => {
      const { store, atoms, values, free } = await failingStore();
      void values.set(atoms.lastScanAtom, '2026-12-14T18:00:00.000Z');
      await flush();
      void values.set(atoms.lastScanAtom, '2026-12-14T19:00:00.000Z');
      free();
      await vi.advanceTimersByTimeAsync(10_000);
      expect(store.saved()).toEqual({ last_scan: '2026-12-14T19:00:00.000Z' });
      // The earlier value was tried once and then replaced, never written after the newer one.
      expect(store.calls.filter((call) => call.startsWith('set last_scan'))).toEqual([
        'set last_scan="2026-12-14T18:00:00.000Z"',
        'set last_scan="2026-12-14T19:00:00.000Z"',
      ]);
    });
  });

  it('make the reading component fail when the store refuses the load', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = fakeStore();
    let refuse: (reason: string) => void = () => undefined;
    const refused = new Promise<boolean>((_resolve, reject) => {
      refuse = reject;
    });
    installFakeBridge({
      ...store.commands,
      'plugin:store|has': (args) =>
        args?.key === 'dedupe_results' ? refused : store.commands['plugin:store|has'](args),
    });
    const { dedupeResultsAtom } = await freshAtoms();
    function Runs() {
      const [runs] = useAtom(dedupeResultsAtom);
      return <p>{runs.length} runs</p>;
    }
    await renderSettled(
      <Provider store={createStore()}>
        <ErrorBoundary fallbackRender={({ error }) => <p>failed: {String(error)}</p>}>
          <Suspense fallback={<p>loading</p>}>
            <Runs />
          </Suspense>
        </ErrorBoundary>
      </Provider>,
    );
    expect(screen.getByText('loading')).toBeInTheDocument();
    await act(async () => {
      refuse('the store failed');
      await refused.catch(() => undefined);
    });
    expect(screen.getByText('failed: the store failed')).toBeInTheDocument();
  });
});
