import { act, screen, within } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { beforeEach, expect, it, vi } from 'vitest';

import { installFakeBridge } from './test/fakeBridge';
import { fakeStore } from './test/fakeStore';

vi.mock('./components/Animation', () => ({
  default: ({ name }: { name: string }) => <div data-animation={name} />,
}));

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

it('starts everything, and renders only once the language is known', async () => {
  let answerLanguage: (tag: string) => void = () => undefined;
  const language = new Promise<string>((resolve) => {
    answerLanguage = resolve;
  });
  const store = fakeStore({ show_intro: false });
  const bridge = installFakeBridge({ ...store.commands, get_user_language: () => language });
  const container = document.createElement('div');
  document.body.append(container);
  // The address the window opens.
  window.history.replaceState(null, '', '/index.html');

  const { startPage } = await import('./startPage');
  const started = startPage(container);
  await act(async () => {
    await Promise.resolve();
  });
  // The loads, the console mirror and the menu lock are all in place before the first render.
  expect(store.calls.filter((call) => call.startsWith('has'))).toHaveLength(7);
  expect(bridge.listen).toHaveBeenCalledWith('log://log', expect.any(Function));
  const menu = new Event('contextmenu', { bubbles: true, cancelable: true });
  container.dispatchEvent(menu);
  expect(menu.defaultPrevented).toBe(true);
  expect(bridge.invoke).toHaveBeenCalledWith('get_user_language', undefined);
  expect(container).toBeEmptyDOMElement();

  let root: Root | undefined;
  await act(async () => {
    answerLanguage('de-AT');
    root = await started;
  });
  const navigation = await screen.findByRole('navigation');
  expect(within(navigation).getByRole('link', { name: 'Wiederherstellen' })).toBeInTheDocument();
  // The home page is shown at "/".
  expect(window.location.pathname).toBe('/');
  expect(screen.getByRole('heading', { name: 'DUPLIKATE SUCHEN' })).toBeInTheDocument();
  act(() => {
    root?.unmount();
  });
  container.remove();
});

it('still shows the page, and logs why, if the language is refused', async () => {
  const logged: unknown[] = [];
  const store = fakeStore({ show_intro: false });
  installFakeBridge({
    ...store.commands,
    get_user_language: () => {
      throw 'command get_user_language failed';
    },
    'plugin:log|log': (args) => {
      logged.push(args);
      return null;
    },
  });
  const container = document.createElement('div');
  document.body.append(container);
  const { startPage } = await import('./startPage');
  let root: Root | undefined;
  await act(async () => {
    root = await startPage(container);
  });
  expect(await screen.findByRole('navigation')).toBeInTheDocument();
  expect(logged).toContainEqual({ level: 5, message: '"command get_user_language failed"' });
  act(() => {
    root?.unmount();
  });
  container.remove();
});
