import { act, fireEvent, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { getDefaultStore } from 'jotai';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from './i18n';
import { installFakeBackEnd } from './test/fakeBackEnd';
import { installFakeBridge } from './test/fakeBridge';
import { fakeStore } from './test/fakeStore';
import { renderSettled } from './test/renderSettled';

// The vector player needs a canvas, which the test document lacks; what an animation shows is
// checked with the artwork itself.
vi.mock('./components/Animation', () => ({
  default: ({ name }: { name: string }) => <div data-animation={name} />,
}));

type Commands = Parameters<typeof installFakeBridge>[0];

// The page as it starts: fresh atoms (their loads begin when evaluated) over a fake back end whose
// store holds `stored`; `commands` replaces some of its commands.
async function startPage(
  stored: Record<string, unknown>,
  language = 'en-US',
  commands: Commands = {},
) {
  const { store, logged, bridge } = installFakeBackEnd(stored, commands);
  await i18next.changeLanguage(language);
  vi.resetModules();
  const startAgain = vi.fn();
  vi.doMock('./navigation/startAgain', () => ({ startAgain }));
  const { keepPersistedValues, disableNavAtom } = await import('./atoms');
  keepPersistedValues();
  const { default: Main } = await import('./Main');
  await renderSettled(<Main />);
  return { store, bridge, logged, startAgain, disableNavAtom };
}

describe('the page shell', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    window.history.replaceState({}, '', '/');
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });

  it('welcomes on a first start; OK without ticking stores false and closes', async () => {
    const { store } = await startPage({});
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Welcome to Tervolin Twinsift!')).toBeInTheDocument();
    expect(
      within(dialog).getByRole('checkbox', { name: 'Show dialog next time' }),
    ).not.toBeChecked();

    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'OK' }));
      await Promise.resolve();
    });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(store.calls.slice(-2)).toEqual(['set show_intro=false', 'save']);
    expect(store.saved()).toEqual({ show_intro: false });
  });

  it('stores true when the box is ticked', async () => {
    const { store } = await startPage({ show_intro: true });
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('checkbox'));
    await act(async () => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'OK' }));
      await Promise.resolve();
    });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(store.saved()).toEqual({ show_intro: true });
  });

  it('asks the program to show its window once its first frame is painted, and once only', async () => {
    performance.clearMarks('twinsift:first-frame');
    const { bridge } = await startPage({ show_intro: false });
    const showCalls = () => bridge.invoke.mock.calls.filter(([name]) => name === 'show_window');
    await vi.waitFor(() => {
      expect(performance.getEntriesByName('twinsift:first-frame')).toHaveLength(1);
    });
    expect(showCalls()).toHaveLength(1);

    // The frame rendered anew (another page, and back) asks no more.
    fireEvent.click(screen.getByRole('link', { name: /restore/i }));
    fireEvent.click(screen.getByRole('link', { name: /home/i }));
    await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
    expect(showCalls()).toHaveLength(1);
  });

  it('shows no welcome once retired, and writes nothing at start', async () => {
    const { store } = await startPage({ show_intro: false });
    expect(screen.getByRole('heading', { name: 'FIND DUPLICATES' })).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(store.saved()).toBeUndefined();
  });

  it('shows a progress circle until it knows whether to welcome', async () => {
    let answer: (has: boolean) => void = () => undefined;
    const pending = new Promise<boolean>((resolve) => {
      answer = resolve;
    });
    const stored = fakeStore({ show_intro: false });
    await startPage({ show_intro: false }, 'en-US', {
      'plugin:store|has': (args) =>
        args?.key === 'show_intro' ? pending : stored.commands['plugin:store|has'](args),
    });
    expect(screen.getByRole('progressbar')).toBeInTheDocument();
    expect(screen.queryByRole('navigation')).not.toBeInTheDocument();
    await act(async () => {
      answer(true);
      await pending;
    });
    expect(screen.getByRole('navigation')).toBeInTheDocument();
  });

  it.each([
    ['en-US', 'Home', 'Restore', 'FIND DUPLICATES'],
    ['de-DE', 'Übersicht', 'Wiederherstellen', 'DUPLIKATE SUCHEN'],
  ])('speaks %s in the navigation and on the home page', async (language, home, backup, title) => {
    await startPage({ show_intro: false }, language);
    const navigation = screen.getByRole('navigation');
    expect(within(navigation).getByRole('link', { name: home })).toBeInTheDocument();
    expect(within(navigation).getByRole('link', { name: backup })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
  });

  it('marks the link of the page shown, and follows links', async () => {
    await startPage({ show_intro: false });
    const navigation = screen.getByRole('navigation');
    const home = within(navigation).getByRole('link', { name: 'Home' });
    const restore = within(navigation).getByRole('link', { name: 'Restore' });
    expect(home).toHaveClass('Mui-selected');
    expect(restore).not.toHaveClass('Mui-selected');
    fireEvent.click(restore);
    expect(window.location.pathname).toBe('/history');
    expect(restore).toHaveClass('Mui-selected');
    expect(home).not.toHaveClass('Mui-selected');
    expect(screen.getByRole('heading', { name: 'Restore' })).toBeInTheDocument();
  });

  it('locks both links while the navigation lock is set', async () => {
    const { disableNavAtom } = await startPage({ show_intro: false });
    act(() => {
      getDefaultStore().set(disableNavAtom, true);
    });
    const navigation = screen.getByRole('navigation');
    for (const name of ['Home', 'Restore']) {
      expect(within(navigation).getByRole('link', { name })).toHaveAttribute(
        'aria-disabled',
        'true',
      );
    }
    fireEvent.click(within(navigation).getByRole('link', { name: 'Restore' }));
    expect(window.location.pathname).toBe('/');
    act(() => {
      getDefaultStore().set(disableNavAtom, false);
    });
    fireEvent.click(within(navigation).getByRole('link', { name: 'Restore' }));
    expect(window.location.pathname).toBe('/history');
  });

  it.each([
    ['/help', 'Help'],
    ['/error', 'Error'],
    ['/history', 'Restore'],
  ])('shows the page of %s', async (path, heading) => {
    window.history.replaceState({}, '', path);
    await startPage({ show_intro: false });
    expect(screen.getByRole('heading', { name: heading })).toBeInTheDocument();
  });
});

describe('errors outside the pages', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    window.history.replaceState({}, '', '/');
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  function rejection(reason: unknown): Event {
    const event = new Event('unhandledrejection', { cancelable: true });
    Object.defineProperty(event, 'reason', { value: reason });
    return event;
  }

  it('logs an uncaught error and shows the error screen, whose try-again starts afresh', async () => {
    const { logged, startAgain } = await startPage({ show_intro: false });
    const error = new Error('boom');
    act(() => {
      window.dispatchEvent(
        new ErrorEvent('error', {
          message: 'Uncaught Error: boom',
          filename: 'twinsift://localhost/assets/index.js',
          lineno: 12,
          colno: 34,
          error,
        }),
      );
    });
    expect(logged).toContainEqual({
      level: 5,
      message:
        'Unhandled Exception: Uncaught Error: boom at twinsift://localhost/assets/index.js:12:34, Error: boom',
    });
    const card = screen.getByRole('alert');
    expect(
      within(card).getByText('Something went wrong. Please try again later.'),
    ).toBeInTheDocument();
    fireEvent.click(within(card).getByText('Details'));
    const details = within(card).getByRole('textbox');
    expect((details as HTMLTextAreaElement).value).toBe(`Error: boom\n ${error.stack ?? ''}`);
    fireEvent.click(within(card).getByRole('button', { name: 'Try again' }));
    expect(startAgain).toHaveBeenCalledOnce();
  });

  it('logs a rejected error with its stack, the brace doubled, and shows the error screen', async () => {
    const { logged } = await startPage({ show_intro: false });
    const error = new TypeError('not a function');
    const event = rejection(error);
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(logged).toContainEqual({
      level: 5,
      message: `Unhandled Exception: not a function at ${error.stack ?? ''}, TypeError: not a function}`,
    });
    expect(screen.getByRole('alert')).toBeInTheDocument();
  });

  it('silences a rejected text: marked handled, not logged, no error screen', async () => {
    const { logged } = await startPage({ show_intro: false });
    const event = rejection('the store failed');
    act(() => {
      window.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(logged).toEqual([]);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'FIND DUPLICATES' })).toBeInTheDocument();
  });

  it('shows the error screen for an error thrown while rendering', async () => {
    const { default: ErrorScreen } = await import('./components/ErrorScreen');
    const { ErrorBoundary } = await import('react-error-boundary');
    function Broken(): never {
      throw new Error('render failed');
    }
    await renderSettled(
      <ErrorBoundary FallbackComponent={ErrorScreen}>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('alert')).toHaveTextContent('Error');
  });
});

describe('the notices', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    window.history.replaceState({}, '', '/');
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });

  it.each([
    ['en-US', 'The window closes when the running deletion or restore has finished.'],
    [
      'de-DE',
      'Das Fenster schließt sich, sobald das laufende Löschen oder Wiederherstellen beendet ist.',
    ],
  ])('tell in %s why the window stays when its close waits', async (language, text) => {
    const { bridge } = await startPage({ show_intro: false }, language);
    expect(screen.queryByText(text)).not.toBeInTheDocument();
    await act(async () => {
      bridge.emit('window://close-requested', {});
      await Promise.resolve();
    });
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('tell while the history could not be saved, and go once it is', async () => {
    let full = true;
    const reason = 'No space left on device (os error 28)';
    await startPage({ show_intro: false }, 'en-US', {
      'plugin:store|save': () => {
        if (full) throw reason;
        return null;
      },
    });
    const atoms = await import('./atoms');
    const text = `The history could not be saved: ${reason}. Deletions made now can still be undone after the next start.`;
    // Another value failing to save is not the history.
    await act(async () => {
      void getDefaultStore().set(atoms.lastScanAtom, '2026-03-01T08:00:00.000Z');
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.queryByText(text)).not.toBeInTheDocument();
    await act(async () => {
      void getDefaultStore().set(atoms.dedupeResultsAtom, []);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.getByText(text)).toBeInTheDocument();
    full = false;
    await act(async () => {
      void getDefaultStore().set(atoms.showIntroAtom, false);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(screen.queryByText(text)).not.toBeInTheDocument();
  });
});
