// Whether the welcome dialog opens when the page starts.
import { persistedAtom } from './persistedAtom';

export const showIntroAtom = persistedAtom<boolean>('show_intro', true);
