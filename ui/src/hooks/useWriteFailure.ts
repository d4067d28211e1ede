// The back end's reason why the last write of a persisted value failed, as long as it has not been
// stored since; undefined while its writes succeed.
import { useCallback, useSyncExternalStore } from 'react';

import { subscribeWriteFailures, writeFailure } from '../atoms';

export function useWriteFailure(key: string): string | undefined {
  const current = useCallback(() => writeFailure(key), [key]);
  return useSyncExternalStore(subscribeWriteFailures, current);
}
