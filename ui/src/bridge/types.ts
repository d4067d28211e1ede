// What the desktop shell injects as window.twinsift before the page's scripts run.

// One event from the back end, as the shell hands it to a listener.
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export interface TwinsiftBridge {
  // Calls the named command; a rejection carries the back end's error text as a string.
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  // Resolves, once the listener is registered, to the function that removes it.
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<UnlistenFn>;
}
