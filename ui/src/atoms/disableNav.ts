// The navigation lock: while true, the links of the navigation column do nothing. Held only in
// memory; a scan or a deletion sets it for as long as it runs.
import { atom } from 'jotai';

export const disableNavAtom = atom(false);
