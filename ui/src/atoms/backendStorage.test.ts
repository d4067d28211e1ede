import { beforeEach, describe, expect, it } from 'vitest';

import { installFakeBridge } from '../test/fakeBridge';
import { fakeStore } from '../test/fakeStore';
import { backendStorage } from './backendStorage';

describe('backendStorage', () => {
  beforeEach(() => {
    window.localStorage.clear();
  });

  it('gives a stored value, and a stored null as null rather than the default', async () => {
    const store = fakeStore({ selected_drives: [{ Name: '/home' }], last_scan: null });
    installFakeBridge(store.commands);
    await expect(backendStorage.load('selected_drives', [])).resolves.toEqual([{ Name: '/home' }]);
    await expect(backendStorage.load('last_scan', 'default')).resolves.toBeNull();
    expect(store.calls).toEqual([
      'has selected_drives',
      'get selected_drives',
      'has last_scan',
      'get last_scan',
    ]);
  });

  it('prefers the store to a local copy of the same key', async () => {
    const store = fakeStore({ show_intro: true });
    installFakeBridge(store.commands);
    window.localStorage.setItem('show_intro', 'false');
    await expect(backendStorage.load('show_intro', true)).resolves.toBe(true);
    expect(window.localStorage.getItem('show_intro')).toBe('false');
  });

  it('moves a local copy into the store, saves, and only then forgets it', async () => {
    const store = fakeStore();
    const bridge = installFakeBridge(store.commands);
    window.localStorage.setItem('failed_deletes', '["0123456789abcdef0123456789abcdef"]');
    const localCopyAtEachCall: (string | null)[] = [];
    bridge.invoke.mockImplementation((name, args) => {
      localCopyAtEachCall.push(window.localStorage.getItem('failed_deletes'));
      return Promise.resolve(store.commands[name as keyof typeof store.commands](args));
    });
    await expect(backendStorage.load('failed_deletes', [])).resolves.toEqual([
      '0123456789abcdef0123456789abcdef',
    ]);
    expect(store.calls).toEqual([
      'has failed_deletes',
      'set failed_deletes=["0123456789abcdef0123456789abcdef"]',
      'save',
    ]);
    expect(store.saved()).toEqual({ failed_deletes: ['0123456789abcdef0123456789abcdef'] });
    // The local copy survives until the store has saved it.
    expect(localCopyAtEachCall.every((text) => text !== null)).toBe(true);
    expect(window.localStorage.getItem('failed_deletes')).toBeNull();
  });

  it('keeps the local copy when the store refuses it', async () => {
    const store = fakeStore();
    installFakeBridge({
      ...store.commands,
      'plugin:store|save': () => {
        throw 'the store could not write its file';
      },
    });
    window.localStorage.setItem('show_intro', 'false');
    await expect(backendStorage.load('show_intro', true)).rejects.toBe(
      'the store could not write its file',
    );
    expect(window.localStorage.getItem('show_intro')).toBe('false');
  });

  it('rejects a local copy that is not JSON, and keeps it', async () => {
    installFakeBridge(fakeStore().commands);
    window.localStorage.setItem('dedupe_results', '{not json');
    await expect(backendStorage.load('dedupe_results', [])).rejects.toBeInstanceOf(SyntaxError);
    expect(window.localStorage.getItem('dedupe_results')).toBe('{not json');
  });

  it('gives the default and writes nothing when the key is nowhere', async () => {
    const store = fakeStore();
    installFakeBridge(store.commands);
    await expect(backendStorage.load('analysis_history', [])).resolves.toEqual([]);
    expect(store.calls).toEqual(['has analysis_history']);
    expect(store.saved()).toBeUndefined();
  });

  it('sends the sets of two quick changes in the order they were made, each followed by a save', async () => {
    const store = fakeStore();
    installFakeBridge(store.commands);
    const first = backendStorage.store('last_scan', 'first');
    const second = backendStorage.store('last_scan', 'second');
    await Promise.all([first, second]);
    expect(store.calls.filter((call) => call.startsWith('set'))).toEqual([
      'set last_scan="first"',
      'set last_scan="second"',
    ]);
    expect(store.calls.filter((call) => call === 'save')).toHaveLength(2);
    expect(store.calls[store.calls.length - 1]).toBe('save');
    expect(store.saved()).toEqual({ last_scan: 'second' });
  });
});
