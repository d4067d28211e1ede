// Typed access to the shell's command bridge. Every failure reaches the caller as a rejection
// whose reason is a string, whatever form it took underneath, so pages can show it as it is.
import type { AnswerOf, ArgsParameter, CommandName } from './commands';
import type { BridgeEvent, TwinsiftBridge, UnlistenFn } from './types';

export type { AnswerOf, ArgsOf, CommandName, LogLevel } from './commands';
export type { BridgeEvent, UnlistenFn } from './types';

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Runs `call` on the bridge and turns any failure into its text.
async function withBridge<T>(call: (bridge: TwinsiftBridge) => Promise<T>): Promise<T> {
  try {
    const bridge = window.twinsift;
    if (!bridge) {
      throw new Error(
        'the command bridge is not available: the page runs outside Tervolin Twinsift',
      );
    }
    return await call(bridge);
  } catch (reason) {
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- the bridge's contract
    throw errorText(reason);
  }
}

const LOG_COMMAND: CommandName = 'plugin:log|log';

// Every refusal reaches the log, whatever the caller then does with it: a store that cannot
// write, or a command that fails where nobody shows it, must leave a trace. A refused log record
// is not logged again (that would loop), and a failure to log the refusal has nowhere to go.
function logRefusal(name: string, reason: string): void {
  if (name === LOG_COMMAND) return;
  const message = `Command "${name}" failed: ${reason}`;
  window.twinsift?.invoke(LOG_COMMAND, { level: 5, message }).catch(() => undefined);
}

// Sends the command `name` with its arguments; resolves to the back end's answer, of the type
// the command table gives it. This is the one place that takes the bridge's answer as that type:
// the back end's command and the table are the contract.
export async function invoke<N extends CommandName>(
  name: N,
  ...[args]: ArgsParameter<N>
): Promise<AnswerOf<N>> {
  try {
    return await withBridge(async (bridge) => (await bridge.invoke(name, args)) as AnswerOf<N>);
  } catch (reason) {
    logRefusal(name, reason as string);
    throw reason;
  }
}

// Calls `handler` for every `event` from the back end until the returned function is called.
export function listen<T>(
  event: string,
  handler: (e: BridgeEvent<T>) => void,
): Promise<UnlistenFn> {
  return withBridge((bridge) =>
    bridge.listen(event, (e) => {
      handler(e as BridgeEvent<T>);
    }),
  );
}
