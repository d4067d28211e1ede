// Start-up. The order matters: the texts and the persisted values start before anything is
// shown, and the first render waits for the program's language so the page never flashes in
// another one.
import '@fontsource/roboto/300.css';
import '@fontsource/roboto/400.css';
import '@fontsource/roboto/500.css';
import '@fontsource/roboto/700.css';
import './index.css';

import { textsRegistered } from './i18n/registered';

import i18next from 'i18next';
import { createRoot } from 'react-dom/client';

import { keepPersistedValues } from './atoms';
import { invoke } from './bridge';
import { attachConsole } from './log/attachConsole';
import { disableMenu } from './log/disableMenu';
import Main from './Main';

async function start(root: HTMLElement) {
  keepPersistedValues();
  void attachConsole();
  disableMenu();
  const language = await invoke<string>('get_user_language');
  await textsRegistered;
  await i18next.changeLanguage(language);
  createRoot(root).render(<Main />);
}

const root = document.getElementById('root');
if (!root) throw new Error('index.html has no element with id "root"');
void start(root);
