// Mirrors the back end's log records in the web view's console, each at its own level, so a
// developer inspecting the page sees the whole program's log in one place.
import { listen, type UnlistenFn } from '../bridge';

export interface LogRecord {
  level: number;
  message: string;
}

export function writeToConsole({ level, message }: LogRecord): void {
  switch (level) {
    case 1:
      console.log(message);
      return;
    case 2:
      console.debug(message);
      return;
    case 3:
      console.info(message);
      return;
    case 4:
      console.warn(message);
      return;
    case 5:
      console.error(message);
      return;
    default:
      throw new Error(`unknown log level ${String(level)}`);
  }
}

export function attachConsole(): Promise<UnlistenFn> {
  return listen<LogRecord>('log://log', (event) => {
    writeToConsole(event.payload);
  });
}
