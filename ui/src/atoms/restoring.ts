// Whether a restore is running. Held only in memory, and outside the restore page: the navigation
// stays open during a restore, and a user who leaves and comes back must find it still running
// rather than be offered the same groups to send again.
import { atom } from 'jotai';

export const restoringAtom = atom(false);
