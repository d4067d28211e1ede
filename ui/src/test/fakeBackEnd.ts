// The back end as most page tests need it: the settings store holding `stored`, a log that keeps
// every record sent to it, the window's answer to the page's first frame, and `commands` for
// whatever else the test sends (or to replace one of the store's commands).
import { installFakeBridge } from './fakeBridge';
import { fakeStore } from './fakeStore';

export type FakeCommands = Parameters<typeof installFakeBridge>[0];

export interface LogRecord {
  level: number;
  message: string;
}

export function installFakeBackEnd(stored: Record<string, unknown>, commands: FakeCommands = {}) {
  const store = fakeStore(stored);
  const logged: LogRecord[] = [];
  const bridge = installFakeBridge({
    ...store.commands,
    'plugin:log|log': (args) => {
      logged.push(args as unknown as LogRecord);
      return null;
    },
    show_window: () => null,
    // The scan's account of what it could not read: nothing, unless a test says otherwise.
    scan_gaps: () => ({ count: 0, entries: [] }),
    ...commands,
  });
  return { store, logged, bridge };
}
