// The back end's settings store as the page sees it through the bridge: keys of one file held in
// memory, and what "save" last wrote. `calls` lists every store command with its key, in order.
import { STORE_FILE } from '../atoms/backendStorage';

interface StoreArgs {
  path?: string;
  key?: string;
  value?: unknown;
  values?: unknown;
}

export function fakeStore(initial: Record<string, unknown> = {}) {
  const values = new Map<string, unknown>(Object.entries(initial));
  const calls: string[] = [];
  let saved: Record<string, unknown> | undefined;

  function checked(args: Record<string, unknown> | undefined): StoreArgs {
    const storeArgs = (args ?? {}) as StoreArgs;
    if (storeArgs.path !== STORE_FILE) throw `unexpected store file ${String(storeArgs.path)}`;
    return storeArgs;
  }

  function keyOf(args: Record<string, unknown> | undefined): string {
    const { key } = checked(args);
    if (typeof key !== 'string') throw 'missing key';
    return key;
  }

  const commands = {
    'plugin:store|has': (args?: Record<string, unknown>) => {
      const key = keyOf(args);
      calls.push(`has ${key}`);
      return values.has(key);
    },
    'plugin:store|get': (args?: Record<string, unknown>) => {
      const key = keyOf(args);
      calls.push(`get ${key}`);
      return values.has(key) ? values.get(key) : null;
    },
    'plugin:store|set': (args?: Record<string, unknown>) => {
      const key = keyOf(args);
      calls.push(`set ${key}=${JSON.stringify(args?.value)}`);
      values.set(key, args?.value);
      return null;
    },
    'plugin:store|append': (args?: Record<string, unknown>) => {
      const key = keyOf(args);
      const added = checked(args).values;
      if (!Array.isArray(added)) throw 'invalid args `values` for command `append`';
      calls.push(`append ${key}+=${JSON.stringify(added)}`);
      const list = values.has(key) ? values.get(key) : [];
      if (!Array.isArray(list))
        throw `cannot append to \`${key}\` in the store: its value is not a list`;
      values.set(key, [...(list as unknown[]), ...(added as unknown[])]);
      return null;
    },
    'plugin:store|save': (args?: Record<string, unknown>) => {
      checked(args);
      calls.push('save');
      saved = Object.fromEntries(values);
      return null;
    },
    'plugin:store|delete': (args?: Record<string, unknown>) => {
      const key = keyOf(args);
      calls.push(`delete ${key}`);
      return values.delete(key);
    },
  };

  return {
    values,
    calls,
    commands,
    saved: () => saved,
  };
}
