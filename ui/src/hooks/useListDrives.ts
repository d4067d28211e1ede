// The drives the back end reports: asked for once when the calling component mounts, and again on
// each refresh(). The list is the last answer received; until then it is empty.
import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke } from '../bridge';
import { Log } from '../log/log';
import type { DriveRecord } from '../records/drive';

export function useListDrives(): { drives: DriveRecord[]; refresh: () => void } {
  const [drives, setDrives] = useState<DriveRecord[]>([]);

  const refresh = useCallback(() => {
    void invoke('list_drives').then(setDrives, (error: unknown) => {
      // The drives shown stay as they were, so a passing failure does not empty the list; the
      // user can ask again.
      void Log.exception(error);
    });
  }, []);

  // Strict mode runs a mount's effects twice, but a listing asks every mounted file system for its
  // space (which can wake a sleeping disk), so the second run sends no second request. An answer
  // that comes after an unmount is dropped by React, so the request needs no cancelling.
  const requested = useRef(false);
  useEffect(() => {
    if (requested.current) return;
    requested.current = true;
    refresh();
  }, [refresh]);

  return { drives, refresh };
}
