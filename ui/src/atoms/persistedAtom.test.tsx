import { act, screen } from '@testing-library/react';
import { Provider, createStore, useAtom } from 'jotai';
import { Suspense } from 'react';
import { ErrorBoundary } from 'react-error-boundary';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeBridge } from '../test/fakeBridge';
import { fakeStore } from '../test/fakeStore';
import { renderSettled } from '../test/renderSettled';
import { deferred } from '../test/deferred';

const KEYS = [
  'show_intro',
  'selected_drives',
  'last_scan',
  'analysis_history',
  'dedupe_results',
  'failed_deletes',
  'removed_duplicates',
];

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
      'plugin:store|has': () => answer.promise,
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
    const store = fakeStore({ failed_deletes: ['a'] });
    const bridge = installFakeBridge(store.commands);
    const atoms = await freshAtoms();
    const values = createStore();
    atoms.keepPersistedValues(values);
    await values.get(atoms.failedDeletesAtom);
    const written = values.set(atoms.failedDeletesAtom, ['a', 'b', 'b']);
    expect(values.get(atoms.failedDeletesAtom)).toEqual(['a', 'b', 'b']);
    await written;
    expect(store.calls.slice(-2)).toEqual(['set failed_deletes=["a","b","b"]', 'save']);
    expect(store.saved()).toEqual({ failed_deletes: ['a', 'b', 'b'] });
    // A component mounting later sees the new value, not the one first loaded.
    function Failed() {
      const [value] = useAtom(atoms.failedDeletesAtom);
      return <p>{value.join(',')}</p>;
    }
    await renderSettled(
      <Provider store={values}>
        <Failed />
      </Provider>,
    );
    expect(screen.getByText('a,b,b')).toBeInTheDocument();
    expect(bridge.invoke.mock.calls.filter(([name]) => name === 'plugin:store|has')).toHaveLength(
      KEYS.length,
    );
  });

  it('keep the new value in memory when the write fails', async () => {
    const store = fakeStore();
    installFakeBridge({
      ...store.commands,
      'plugin:store|set': () => {
        throw 'the store failed';
      },
    });
    const atoms = await freshAtoms();
    const values = createStore();
    atoms.keepPersistedValues(values);
    await values.get(atoms.lastScanAtom);
    await expect(values.set(atoms.lastScanAtom, '2026-12-14T18:00:00.000Z')).rejects.toBe(
      'the store failed',
    );
    expect(values.get(atoms.lastScanAtom)).toBe('2026-12-14T18:00:00.000Z');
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
