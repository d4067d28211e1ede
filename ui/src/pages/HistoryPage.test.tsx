import { act, fireEvent, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import type { DedupeRun, RestoreResult } from '../records/dedupe';
import { installFakeBackEnd } from '../test/fakeBackEnd';
import { gridHeaders, gridRecords } from '../test/gridReading';
import { dedupeRun, fileGroup } from '../test/historyFixtures';
import { expectNothingHidden, HOSTILE_NAMES, shownEscapes } from '../test/hostileNames';
import { renderSettled } from '../test/renderSettled';
import { runDateText } from './history/buildHistoryRows';
import { PAGE_SIZE } from './history/HistoryGrid';
import { deferred, type Deferred } from '../test/deferred';

// The vector player needs a canvas, which the test document lacks.
vi.mock('../components/Animation', () => ({
  default: ({ name }: { name: string }) => <div data-animation={name} />,
}));

function answer(processed: string[]): RestoreResult {
  return { errors: [], restored_groups: [], processed_groups: processed };
}

// The whole page at `path` over a fake back end whose store holds `runs`, in `language`. The
// page's code loads in `loadedIn`: at start-up that is the web view's language, and the
// program's own comes after. Each restore is answered by the next promise of `answers`, settled
// by the test.
async function openHistory(
  runs: DedupeRun[],
  language = 'en-US',
  path = '/history',
  loadedIn = language,
) {
  const answers: Deferred<RestoreResult>[] = [];
  const backEnd = installFakeBackEnd(
    { show_intro: false, dedupe_results: runs },
    {
      restore_duplicates: () => {
        const next = deferred<RestoreResult>();
        answers.push(next);
        return next.promise;
      },
    },
  );
  window.history.replaceState({}, '', path);
  await i18next.changeLanguage(loadedIn);
  vi.resetModules();
  const { keepPersistedValues } = await import('../atoms');
  keepPersistedValues();
  const { default: Main } = await import('../Main');
  await i18next.changeLanguage(language);
  await renderSettled(<Main />);
  const storedRuns = () => backEnd.store.values.get('dedupe_results') as DedupeRun[];
  const sent = () =>
    backEnd.bridge.invoke.mock.calls.filter(([name]) => name === 'restore_duplicates');
  return { ...backEnd, answers, storedRuns, sent };
}

async function settle(action: () => void) {
  await act(async () => {
    action();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function grid() {
  return screen.getByRole('table');
}

function rowsOf(kind: 'run' | 'group' | 'file'): HTMLElement[] {
  return Array.from(grid().querySelectorAll<HTMLElement>(`tr[data-row-kind="${kind}"]`));
}

function checkboxOf(row: HTMLElement | undefined): HTMLElement {
  if (!row) throw new Error('no such row');
  return within(row).getByRole('checkbox');
}

function headerCheckbox() {
  return within(grid()).getByRole('checkbox', { name: 'Toggle select all' });
}

function restoreButton() {
  return screen.getByRole('button', { name: 'Restore' });
}

async function click(element: HTMLElement) {
  await settle(() => {
    fireEvent.click(element);
  });
}

// Opens every run and group on the page.
async function openAll() {
  for (;;) {
    const closed = within(grid()).queryAllByRole('button', { name: 'Expand' });
    const first = closed[0];
    if (!first) return;
    await click(first);
  }
}

const EARLIER = '2026-03-01T08:00:00.000Z';
const LATER = '2026-03-02T09:30:00.000Z';

describe('the restore page', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });

  it('shows the runs that still hold groups as a tree of runs, groups and linked files', async () => {
    const photo = fileGroup('a', ['/x/photo.jpg', '/y/photo.jpg'], 1_500_000);
    const later = dedupeRun(LATER, [photo], 3_000_000);
    await openHistory([dedupeRun(EARLIER, [], 9_000_000), later]);
    expect(gridHeaders(grid())).toEqual(['', 'Group', 'Size']);
    expect(gridRecords(grid())).toEqual([{ Group: runDateText(later, 'en-US'), Size: '3 MB' }]);
    await openAll();
    expect(gridRecords(grid())).toEqual([
      { Group: runDateText(later, 'en-US'), Size: '3 MB' },
      { Group: '/kept/a.jpg', Size: '3 MB' },
      { Group: '/x/photo.jpg', Size: '1.5 MB' },
      { Group: '/y/photo.jpg', Size: '1.5 MB' },
    ]);
    // Files cannot be ticked; nothing is ticked at first, so nothing can be restored.
    for (const file of rowsOf('file')) expect(checkboxOf(file)).toBeDisabled();
    for (const row of [...rowsOf('run'), ...rowsOf('group')]) {
      expect(checkboxOf(row)).toBeEnabled();
      expect(checkboxOf(row)).not.toBeChecked();
    }
    expect(restoreButton()).toBeDisabled();
  });

  it('opens from the navigation with the frame kept on screen', async () => {
    const run = dedupeRun(LATER, [fileGroup('a', ['/x'])]);
    await openHistory([run], 'en-US', '/');
    const navigation = screen.getByRole('navigation');
    fireEvent.click(within(navigation).getByRole('link', { name: 'Restore' }));
    // Reading the stored runs for the first time must not suspend the whole window.
    expect(screen.getByRole('navigation')).toBe(navigation);
    expect(screen.getByRole('heading', { name: 'Restore' })).toBeInTheDocument();
    await settle(() => undefined);
    expect(gridRecords(grid())).toEqual([{ Group: runDateText(run, 'en-US'), Size: '1 kB' }]);
  });

  it.each([
    ['en-US', 'Restore', 'Overview of past optimizations', ['', 'Group', 'Size'], 'Restore'],
    [
      'de-DE',
      'Wiederherstellen',
      'Übersicht vergangener Optimierungen',
      ['', 'Gruppe', 'Größe'],
      'Wiederherstellen',
    ],
  ])(
    'speaks %s, whatever language its code loaded in',
    async (language, title, description, headers, button) => {
      const other = language === 'de-DE' ? 'en-US' : 'de-DE';
      const run = dedupeRun(LATER, [fileGroup('a', ['/x'])]);
      await openHistory([run], language, '/history', other);
      expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
      expect(screen.getByText(description)).toBeInTheDocument();
      expect(gridHeaders(grid())).toEqual(headers);
      // The run's moment too, in the form usual in the language.
      expect(gridRecords(grid()).map((record) => Object.values(record))).toEqual([
        [runDateText(run, language), '1 kB'],
      ]);
      expect(screen.getByRole('button', { name: button })).toBeDisabled();
    },
  );

  it('restores the groups of a ticked run, each once and exactly as stored', async () => {
    const a = fileGroup('a', ['/a1', '/a2']);
    const b = fileGroup('b', ['/b1']);
    const other = fileGroup('c', ['/c1']);
    const { sent, answers } = await openHistory([
      dedupeRun(EARLIER, [a, b]),
      dedupeRun(LATER, [other]),
    ]);
    await openAll();
    // One group first, then its run: the run adds only the group not yet ticked.
    await click(checkboxOf(rowsOf('group')[1]));
    await click(checkboxOf(rowsOf('run')[0]));
    expect(rowsOf('group').map((row) => checkboxOf(row).matches(':checked'))).toEqual([
      true,
      true,
      false,
    ]);
    expect(headerCheckbox()).toBeChecked();
    await click(restoreButton());
    expect(sent()).toEqual([['restore_duplicates', { groups: [b, a] }]]);
    await settle(() => {
      answers[0]?.resolve(answer([]));
    });
  });

  it('leaves a run ticked when one of its groups is unticked, and restores the others', async () => {
    const groups = ['a', 'b', 'c'].map((letter) => fileGroup(letter, [`/${letter}1`]));
    const { sent } = await openHistory([dedupeRun(EARLIER, groups)]);
    await openAll();
    await click(checkboxOf(rowsOf('run')[0]));
    await click(checkboxOf(rowsOf('group')[1]));
    expect(checkboxOf(rowsOf('run')[0])).toBeChecked();
    await click(restoreButton());
    expect(sent()).toEqual([['restore_duplicates', { groups: [groups[0], groups[2]] }]]);
  });

  it('ticks every run and group from the header, and unticks them again', async () => {
    await openHistory([
      dedupeRun(EARLIER, [fileGroup('a', ['/a1'])]),
      dedupeRun(LATER, [fileGroup('b', ['/b1'])]),
    ]);
    await openAll();
    const tickable = () => [...rowsOf('run'), ...rowsOf('group')].map(checkboxOf);
    await click(headerCheckbox());
    for (const box of tickable()) expect(box).toBeChecked();
    await click(checkboxOf(rowsOf('group')[0]));
    expect(headerCheckbox()).toBeChecked();
    await click(headerCheckbox());
    for (const box of tickable()) expect(box).not.toBeChecked();
    expect(headerCheckbox()).not.toBeChecked();
    expect(restoreButton()).toBeDisabled();
  });

  it.each([
    ['en-US', '2 files could not be restored.', 'Show', 'Files Not Restored', ['Path', 'Reason']],
    [
      'de-DE',
      '2 Dateien konnten nicht wiederhergestellt werden.',
      'Anzeigen',
      'Nicht wiederhergestellte Dateien',
      ['Pfad', 'Grund'],
    ],
  ])(
    'tells in %s which files a restore could not restore, and why, one click away',
    async (language, summary, show, title, headers) => {
      const a = fileGroup('a', ['/a1', '/a2']);
      const { answers, logged, storedRuns } = await openHistory(
        [dedupeRun(EARLIER, [a])],
        language,
      );
      await click(checkboxOf(rowsOf('run')[0]));
      await click(screen.getByTestId('history-restore'));
      const failed = (path: string, reason: string) => ({
        original: a.original,
        path,
        reason: 1,
        reason_msg: reason,
        file_extension: 'jpg',
        hash: a.hash,
      });
      await settle(() => {
        answers[0]?.resolve({
          errors: [
            failed('/a1', 'No space left on device (os error 28)'),
            failed('/a2', 'File: [/a2] could not be renamed'),
          ],
          restored_groups: [],
          processed_groups: [],
        });
      });
      // The group stays, and the log keeps its line.
      expect(storedRuns()[0]?.groups).toEqual([a]);
      expect(logged).toContainEqual({
        level: 5,
        message:
          'Failed to restore: [Path: /a1, Error: No space left on device (os error 28)], ' +
          '[Path: /a2, Error: File: [/a2] could not be renamed]',
      });
      expect(screen.getByText(summary)).toBeInTheDocument();
      await click(screen.getByRole('button', { name: show }));
      const dialog = screen.getByRole('dialog');
      expect(within(dialog).getByText(title)).toBeInTheDocument();
      const rows = within(dialog)
        .getAllByRole('row')
        .map((row) => Array.from(row.querySelectorAll('th, td'), (cell) => cell.textContent));
      expect(rows).toEqual([
        headers,
        ['/a1', 'No space left on device (os error 28)'],
        ['/a2', 'File: [/a2] could not be renamed'],
      ]);
    },
  );

  it('shows hidden characters of names in the tree, its tooltips and the failure list as escapes', async () => {
    const paths = HOSTILE_NAMES.map(([raw]) => `/copies/${raw}`);
    const shownPaths = HOSTILE_NAMES.map(([, shown]) => `/copies/${shown}`);
    const hostile = { ...fileGroup('a', paths), original: '/kept/invoice\u202efdp.exe' };
    const run = dedupeRun(EARLIER, [hostile]);
    const { answers, storedRuns } = await openHistory([run]);
    await openAll();
    expect(gridRecords(grid()).map((record) => record.Group)).toEqual([
      runDateText(run, 'en-US'),
      '/kept/invoice\\u202efdp.exe',
      ...shownPaths,
    ]);
    const tooltips = Array.from(grid().querySelectorAll('tr[data-row-kind] span[title]'), (name) =>
      name.getAttribute('title'),
    );
    expect(tooltips.slice(1)).toEqual(['/kept/invoice\\u202efdp.exe', ...shownPaths]);
    expect(shownEscapes(rowsOf('group')[0] ?? grid())).toEqual(['\\u202e']);
    expectNothingHidden(grid());

    await click(checkboxOf(rowsOf('run')[0]));
    await click(restoreButton());
    await settle(() => {
      answers[0]?.resolve({
        errors: paths.map((path) => ({
          original: hostile.original,
          path,
          reason: 1,
          reason_msg: `File: [${path}] could not be renamed`,
          file_extension: 'jpg',
          hash: hostile.hash,
        })),
        restored_groups: [],
        processed_groups: [],
      });
    });
    // What is stored keeps the raw names.
    expect(storedRuns()[0]?.groups).toEqual([hostile]);
    await click(screen.getByRole('button', { name: 'Show' }));
    const dialog = screen.getByRole('dialog');
    const rows = within(dialog)
      .getAllByRole('row')
      .slice(1)
      .map((row) => Array.from(row.querySelectorAll('td'), (cell) => cell.textContent));
    expect(rows).toEqual(shownPaths.map((path) => [path, `File: [${path}] could not be renamed`]));
    expectNothingHidden(dialog);
  });

  it('shows no account of failures after a restore without any', async () => {
    const a = fileGroup('a', ['/a1']);
    const { answers } = await openHistory([dedupeRun(EARLIER, [a])]);
    await openAll();
    await click(checkboxOf(rowsOf('group')[0]));
    await click(restoreButton());
    await settle(() => {
      answers[0]?.resolve(answer([a.hash]));
    });
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('disables every checkbox while restoring, then drops the processed groups from the tree', async () => {
    const a = fileGroup('a', ['/a1']);
    const b = fileGroup('b', ['/b1']);
    const { answers, storedRuns } = await openHistory([
      dedupeRun(EARLIER, [a, b], 5_000),
      dedupeRun(LATER, [fileGroup('c', ['/c1'])]),
    ]);
    await openAll();
    await click(checkboxOf(rowsOf('group')[0]));
    await click(restoreButton());

    expect(screen.getByRole('heading', { name: 'Restoring' })).toBeInTheDocument();
    expect(screen.getByText('Duplicates are being restored. Please wait...')).toBeInTheDocument();
    expect(document.querySelector('[data-animation="revertingAnimation"]')).toBeInTheDocument();
    const boxes = within(grid()).getAllByRole('checkbox');
    expect(boxes).toHaveLength(1 + 2 + 3 + 3);
    for (const box of boxes) expect(box).toBeDisabled();
    for (const box of boxes) expect(box).not.toBeChecked();
    expect(restoreButton()).toBeDisabled();
    expect(within(restoreButton()).getByRole('progressbar')).toBeInTheDocument();
    // The navigation stays open.
    for (const link of within(screen.getByRole('navigation')).getAllByRole('link')) {
      expect(link).not.toHaveAttribute('aria-disabled');
    }

    await settle(() => {
      answers[0]?.resolve(answer([a.hash]));
    });
    expect(screen.getByRole('heading', { name: 'Restore' })).toBeInTheDocument();
    expect(storedRuns().map((run) => run.groups)).toEqual([[b], [fileGroup('c', ['/c1'])]]);
    // The run keeps the size it freed when it ran.
    expect(gridRecords(grid()).map((record) => record.Group)).toEqual([
      runDateText(storedRuns()[0] as DedupeRun, 'en-US'),
      '/kept/b.jpg',
      '/b1',
      runDateText(storedRuns()[1] as DedupeRun, 'en-US'),
      '/kept/c.jpg',
      '/c1',
    ]);
    expect(gridRecords(grid())[0]?.Size).toBe('5 kB');
    for (const box of within(grid()).getAllByRole('checkbox')) {
      if (!box.closest('tr[data-row-kind="file"]')) expect(box).toBeEnabled();
    }
  });

  it('takes a group restored in one run out of every run that stored it, and no longer shows a run left empty', async () => {
    const a = fileGroup('a', ['/a1']);
    const b = fileGroup('b', ['/b1']);
    const { answers, storedRuns } = await openHistory([
      dedupeRun(EARLIER, [a, b]),
      dedupeRun(LATER, [a]),
    ]);
    await click(checkboxOf(rowsOf('run')[1]));
    await click(restoreButton());
    await settle(() => {
      answers[0]?.resolve(answer([a.hash]));
    });
    expect(storedRuns().map((run) => run.groups)).toEqual([[b], []]);
    expect(rowsOf('run')).toHaveLength(1);
    await openAll();
    expect(rowsOf('group').map((row) => row.textContent)).toEqual([
      expect.stringContaining('/kept/b.jpg'),
    ]);
  });

  it('goes to the error page when the restore is refused, leaving the history as it was', async () => {
    const runs = [dedupeRun(EARLIER, [fileGroup('a', ['/a1'])])];
    const { answers, logged, store } = await openHistory(runs);
    await click(checkboxOf(rowsOf('run')[0]));
    await click(restoreButton());
    await settle(() => {
      answers[0]?.reject('missing field `hash`');
    });
    expect(logged).toContainEqual({ level: 5, message: '"missing field `hash`"' });
    expect(window.location.pathname).toBe('/error');
    expect(screen.getByRole('heading', { name: 'Error' })).toBeInTheDocument();
    expect(store.values.get('dedupe_results')).toEqual(runs);
    expect(store.calls.filter((call) => call.startsWith('set'))).toEqual([]);
  });

  it('keeps a restore running while the user is elsewhere, and does not pull them to the error page', async () => {
    const { answers, logged } = await openHistory([dedupeRun(EARLIER, [fileGroup('a', ['/a1'])])]);
    await click(checkboxOf(rowsOf('run')[0]));
    await click(restoreButton());
    const navigation = screen.getByRole('navigation');
    await click(within(navigation).getByRole('link', { name: 'Home' }));
    await click(within(navigation).getByRole('link', { name: 'Restore' }));
    // Back on the page, the restore is still running and nothing can be sent again.
    expect(screen.getByRole('heading', { name: 'Restoring' })).toBeInTheDocument();
    expect(checkboxOf(rowsOf('run')[0])).toBeDisabled();

    await click(within(navigation).getByRole('link', { name: 'Home' }));
    await settle(() => {
      answers[0]?.reject('the back end refused');
    });
    expect(logged).toContainEqual({ level: 5, message: '"the back end refused"' });
    expect(window.location.pathname).toBe('/');
  });

  it('shows a run of 20,000 groups a page at a time, and restores them all from its checkbox', async () => {
    const groups = Array.from({ length: 20_000 }, (_, index) => {
      const letter = index.toString(16).padStart(4, '0');
      return { ...fileGroup('a', [`/copy/${letter}`]), hash: letter.repeat(8) };
    });
    const { sent } = await openHistory([dedupeRun(EARLIER, groups)]);
    await click(within(grid()).getByRole('button', { name: 'Expand' }));
    expect(rowsOf('run')).toHaveLength(1);
    expect(rowsOf('group')).toHaveLength(PAGE_SIZE - 1);
    await click(checkboxOf(rowsOf('run')[0]));
    await click(restoreButton());
    expect(sent()).toEqual([['restore_duplicates', { groups }]]);
  });
});
