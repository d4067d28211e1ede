import { describe, expect, it, vi } from 'vitest';

import { installFakeBridge } from '../test/fakeBridge';
import { invoke, listen, type BridgeEvent } from '.';

describe('invoke', () => {
  it('passes the name and the arguments through and resolves to the answer', async () => {
    const fake = installFakeBridge({ add: (args) => Number(args?.a) + Number(args?.b) });

    await expect(invoke<number>('add', { a: 2, b: 3 })).resolves.toBe(5);
    expect(fake.invoke).toHaveBeenCalledWith('add', { a: 2, b: 3 });
  });

  it('sends no arguments object when the caller gives none', async () => {
    const fake = installFakeBridge({ get_user_language: () => 'en-US' });

    await expect(invoke<string>('get_user_language')).resolves.toBe('en-US');
    expect(fake.invoke).toHaveBeenCalledWith('get_user_language', undefined);
  });

  it.each([
    ['a string', 'disk full: /media/a', 'disk full: /media/a'],
    ['an Error', new Error('the bridge broke'), 'the bridge broke'],
    ['anything else', 42, '42'],
  ])('rejects with a string when the shell rejects with %s', async (_, thrown, text) => {
    installFakeBridge({
      fail: () => {
        throw thrown;
      },
    });

    await expect(invoke('fail')).rejects.toBe(text);
  });

  it('rejects with a string when the page runs without the shell', async () => {
    delete window.twinsift;

    await expect(invoke('anything')).rejects.toMatch(/command bridge is not available/);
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
