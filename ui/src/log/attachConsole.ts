// Mirrors the back end's log records in the web view's console, each at its own level, so a
// developer inspecting the page sees the whole program's log in one place.
import { listen, type UnlistenFn } from '../bridge';

export interface LogRecord {
  level: number;
  message: string;
}

// The console method of each level the back end sends.
const CONSOLE_METHODS = { 1: 'log', 2: 'debug', 3: 'info', 4: 'warn', 5: 'error' } as const;

export function writeToConsole({ level, message }: LogRecord): void {
  const method = CONSOLE_METHODS[level as keyof typeof CONSOLE_METHODS] as
    (typeof CONSOLE_METHODS)[keyof typeof CONSOLE_METHODS] | undefined;
  if (method === undefined) throw new Error(`unknown log level ${String(level)}`);
  console[method](message);
}

export function attachConsole(): Promise<UnlistenFn> {
  return listen<LogRecord>('log://log', (event) => {
    writeToConsole(event.payload);
  });
}
