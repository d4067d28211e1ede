// Start-up. The order matters: the texts and the persisted values start before anything is
// shown, and the first render waits for the program's language so the page never flashes in
// another one.
import { textsRegistered } from './i18n/registered';

import i18next from 'i18next';
import { createRoot, type Root } from 'react-dom/client';

import { keepPersistedValues } from './atoms';
import { invoke } from './bridge';
import { attachConsole } from './log/attachConsole';
import { disableMenu } from './log/disableMenu';
import { Log } from './log/log';
import Main from './Main';

export async function startPage(container: HTMLElement): Promise<Root> {
  keepPersistedValues();
  void attachConsole();
  disableMenu();
  const language = await invoke('get_user_language').catch((error: unknown) => {
    // The back end always answers; should it ever refuse, the page still shows, in the
    // language the web view detected, rather than leaving the window blank.
    void Log.exception(error);
    return undefined;
  });
  await textsRegistered;
  if (language !== undefined) await i18next.changeLanguage(language);
  // The window opens the page by its file's address; the home page lives at "/".
  if (window.location.pathname === '/index.html') window.history.replaceState(null, '', '/');
  const root = createRoot(container);
  root.render(<Main />);
  return root;
}
