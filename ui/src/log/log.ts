// Records for the back end's log (its file, its standard output and the page's console mirror).
// Each operation resolves once the back end has taken the record; the levels are those the back
// end uses: 1 trace, 2 debug, 3 info, 4 warn, 5 error.
import { invoke, type LogLevel } from '../bridge';

// A class of static operations so that call sites read as Log.error(…), like any logger.
// eslint-disable-next-line @typescript-eslint/no-extraneous-class
export class Log {
  static async log(level: LogLevel, message: string): Promise<void> {
    await invoke('plugin:log|log', { level, message });
  }

  static error(message: string): Promise<void> {
    return Log.log(5, message);
  }

  // Any value, as its JSON text: a text arrives quoted, so it stands out from a message.
  static exception(value: unknown): Promise<void> {
    // JSON has no text for undefined or a function; those are written as they print.
    const json = JSON.stringify(value) as string | undefined;
    return Log.log(5, json ?? String(value));
  }

  static warn(message: string): Promise<void> {
    return Log.log(4, message);
  }

  static info(message: string): Promise<void> {
    return Log.log(3, message);
  }

  static debug(message: string): Promise<void> {
    return Log.log(2, message);
  }

  static trace(message: string): Promise<void> {
    return Log.log(1, message);
  }
}
