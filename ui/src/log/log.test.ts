import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeBridge } from '../test/fakeBridge';
import { attachConsole, writeToConsole } from './attachConsole';
import { disableMenu } from './disableMenu';
import { Log } from './log';

describe('Log', () => {
  it.each([
    ['error', () => Log.error('e'), 5, 'e'],
    ['warn', () => Log.warn('w'), 4, 'w'],
    ['info', () => Log.info('i'), 3, 'i'],
    ['debug', () => Log.debug('d'), 2, 'd'],
    ['trace', () => Log.trace('t'), 1, 't'],
    ['log', () => Log.log(4, 'as given'), 4, 'as given'],
    ['exception of a text', () => Log.exception('refused'), 5, '"refused"'],
    ['exception of a record', () => Log.exception({ code: 2 }), 5, '{"code":2}'],
    ['exception of undefined', () => Log.exception(undefined), 5, 'undefined'],
  ])('%s sends its level and message to the log command', async (_name, send, level, message) => {
    const bridge = installFakeBridge({ 'plugin:log|log': () => null });
    await send();
    expect(bridge.invoke).toHaveBeenCalledExactlyOnceWith('plugin:log|log', { level, message });
  });

  it("rejects with the back end's text when the record is refused", async () => {
    installFakeBridge({
      'plugin:log|log': () => {
        throw 'invalid args `level` for command `log`';
      },
    });
    await expect(Log.error('x')).rejects.toBe('invalid args `level` for command `log`');
  });
});

describe('the console mirror', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    [1, 'log'],
    [2, 'debug'],
    [3, 'info'],
    [4, 'warn'],
    [5, 'error'],
  ] as const)('writes a record of level %d with console.%s', async (level, method) => {
    const methods = ['log', 'debug', 'info', 'warn', 'error'] as const;
    const spies = Object.fromEntries(
      methods.map((name) => [name, vi.spyOn(console, name).mockImplementation(() => undefined)]),
    );
    const bridge = installFakeBridge();
    await attachConsole();
    bridge.emit('log://log', { level, message: `[line] record ${String(level)}` });
    for (const name of methods) {
      if (name === method) {
        expect(spies[name]).toHaveBeenCalledExactlyOnceWith(`[line] record ${String(level)}`);
      } else {
        expect(spies[name]).not.toHaveBeenCalled();
      }
    }
  });

  it.each([0, 6, -1])('refuses level %d, naming it', (level) => {
    expect(() => {
      writeToConsole({ level, message: 'm' });
    }).toThrow(new Error(`unknown log level ${String(level)}`));
  });

  it('stops writing once detached', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const bridge = installFakeBridge();
    const detach = await attachConsole();
    detach();
    bridge.emit('log://log', { level: 3, message: 'late' });
    expect(info).not.toHaveBeenCalled();
  });
});

describe('disableMenu', () => {
  it.each(['contextmenu', 'selectstart'])('cancels %s before any element sees it', (type) => {
    disableMenu();
    const target = document.createElement('div');
    document.body.append(target);
    let seenUncancelled = false;
    target.addEventListener(type, (event) => {
      seenUncancelled = !event.defaultPrevented;
    });
    const event = new Event(type, { bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(seenUncancelled).toBe(false);
    target.remove();
  });
});
