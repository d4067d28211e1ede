// Whether the welcome dialog opens when the page starts.
import { persistedAtom } from './persistedAtom';
import { checkShowIntro } from './storedTypes';

export const showIntroAtom = persistedAtom<boolean>('show_intro', true, checkShowIntro);
