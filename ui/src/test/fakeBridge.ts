// A stand-in for the shell's window.twinsift: commands answer from a table (a command that throws
// is answered with a rejection carrying what it threw), and events go out through emit().
import { vi } from 'vitest';

import type { BridgeEvent, TwinsiftBridge } from '../bridge/types';

type Command = (args?: Record<string, unknown>) => unknown;
type Handler = (e: BridgeEvent) => void;

export function installFakeBridge(commands: Record<string, Command> = {}) {
  const handlers = new Map<string, Set<Handler>>();
  const invoke = vi.fn((name: string, args?: Record<string, unknown>) => {
    const command = commands[name];
    if (!command) return Promise.reject(new Error(`unknown command ${name}`));
    try {
      return Promise.resolve(command(args));
    } catch (thrown) {
      return Promise.reject(thrown as Error);
    }
  });
  const listen = vi.fn((event: string, handler: Handler) => {
    const set = handlers.get(event) ?? new Set<Handler>();
    handlers.set(event, set);
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  });
  const bridge: TwinsiftBridge = { invoke, listen };
  window.twinsift = bridge;
  return {
    invoke,
    listen,
    emit(event: string, payload: unknown) {
      for (const handler of handlers.get(event) ?? []) handler({ event, payload });
    },
  };
}
