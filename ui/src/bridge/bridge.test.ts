import { describe, expect, it, vi } from 'vitest';

import { installFakeBridge } from '../test/fakeBridge';
import { invoke, listen, type BridgeEvent } from '.';

describe('invoke', () => {
  it('passes the name and the arguments through and resolves to the answer', async () => {
    const fake = installFakeBridge({ run_recorded: (args) => `recorded ${String(args?.run_id)}` });

    await expect(invoke('run_recorded', { run_id: 'f'.repeat(32) })).resolves.toBe(
      `recorded ${'f'.repeat(32)}`,
    );
    expect(fake.invoke).toHaveBeenCalledWith('run_recorded', { run_id: 'f'.repeat(32) });
  });

  it('sends no arguments object when the caller gives none', async () => {
    const fake = installFakeBridge({ get_user_language: () => 'en-US' });

    await expect(invoke('get_user_language')).resolves.toBe('en-US');
    expect(fake.invoke).toHaveBeenCalledWith('get_user_language', undefined);
  });

  it.each([
    ['a string', 'disk full: /media/a', 'disk full: /media/a'],
    ['an Error', new Error('the bridge broke'), 'the bridge broke'],
    ['anything else', 42, '42'],
  ])('rejects with a string when the shell rejects with %s', async (_, thrown, text) => {
    installFakeBridge({
      list_drives: () => {
        throw thrown;
      },
    });

    await expect(invoke('list_drives')).rejects.toBe(text);
  });

  it('rejects with a string when the page runs without the shell', async () => {
    delete window.twinsift;

    await expect(invoke('list_drives')).rejects.toMatch(/command bridge is not available/);
  });
});

describe('listen', () => {
  it('delivers the events of its name until unlistened', async () => {
    const fake = installFakeBridge();
    const seen: BridgeEvent<{ n: number }>[] = [];

    const unlisten = await listen<{ n: number }>('progress', (e) => seen.push(e));
    fake.emit('progress', { n: 1 });
    fake.emit('other', { n: 2 });
    unlisten();
    fake.emit('progress', { n: 3 });

    expect(seen).toEqual([{ event: 'progress', payload: { n: 1 } }]);
  });

  it('rejects with a string when the page runs without the shell', async () => {
    delete window.twinsift;

    await expect(listen('progress', vi.fn())).rejects.toMatch(/command bridge is not available/);
  });
});

// The command table is checked by the compiler (the build's type check); each line below must be
// refused, or the table has stopped guarding the calls it types.
export function callsTheTableRefuses() {
  // @ts-expect-error: a command the back end does not have
  void invoke('scan');
  // @ts-expect-error: a command that needs arguments, sent without
  void invoke('scan_duplicates');
  // @ts-expect-error: an argument of the wrong type
  void invoke('scan_duplicates', { dirs: '/home/' });
  // @ts-expect-error: the answer is a list of groups, not a number
  void invoke('scan_duplicates', { dirs: ['/home/'] }).then((answer: number) => answer);
  // @ts-expect-error: a command without arguments given some
  void invoke('list_drives', { all: true });
}
