// Holds back the whole page until it is known whether the welcome dialog opens, so the first
// screen never changes under the user's eyes.
import { useAtomValue } from 'jotai';

import { showIntroAtom } from './atoms';

export default function AtomPreloader() {
  useAtomValue(showIntroAtom);
  return null;
}
