import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import type { DedupeFileGroup, DedupeResult, FailedResult } from '../records/dedupe';
import type { DriveRecord } from '../records/drive';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { installFakeBridge } from '../test/fakeBridge';
import { layOutGrids } from '../test/gridLayout';
import { gridRecords } from '../test/gridReading';
import { fakeStore } from '../test/fakeStore';
import { renderSettled } from '../test/renderSettled';
import { duplicateGroup } from '../test/scanFixtures';
import { expectNothingHidden, shownEscapes } from '../test/hostileNames';
import { deferred } from '../test/deferred';

vi.mock('../components/Animation', () => ({
  default: ({ name }: { name: string }) => <div data-animation={name} />,
}));

// The dialogs stand in as buttons that answer the way a user would; they are tested on their own.
vi.mock('../dialogs/SelectDrivesDialog', () => ({
  default: ({ onConfirm, open }: { onConfirm: (drives: DriveRecord[]) => void; open: boolean }) =>
    open ? (
      <button
        onClick={() => {
          onConfirm([HOME_DRIVE, MEDIA_DRIVE]);
        }}
      >
        choose drives
      </button>
    ) : null,
}));
vi.mock('../dialogs/ScanDetailsDialog', () => ({
  default: ({
    groups,
    onOk,
    open,
  }: {
    groups: DuplicateGroup[];
    onOk: (kept: DuplicateGroup[]) => void;
    open: boolean;
  }) =>
    open ? (
      <button
        onClick={() => {
          onOk(groups.slice(1));
        }}
      >
        spare the first group
      </button>
    ) : null,
}));
vi.mock('../dialogs/DedupeDetailsDialog', () => ({
  default: ({ files, open }: { files: { path: string }[]; open: boolean }) =>
    open ? <p>linked: {files.map((file) => file.path).join(' ')}</p> : null,
}));

const HOME_DRIVE: DriveRecord = {
  Name: '/home',
  DriveType: 3,
  FreeSpace: 1,
  Size: 2,
  VolumeName: 'home',
  FileSystem: 'ext4',
};
const MEDIA_DRIVE: DriveRecord = { ...HOME_DRIVE, Name: '/media/usb', VolumeName: 'usb' };

const PHOTO = duplicateGroup('/home/a/photo.jpg', { copies: 2, hash: 'a'.repeat(32) });
const SONG = duplicateGroup('/home/a/song.mp3', { copies: 1, hash: 'b'.repeat(32) });
const SECOND_PHOTO = duplicateGroup('/home/a/other.png', { copies: 1, hash: 'c'.repeat(32) });

async function openHome(
  stored: Record<string, unknown>,
  commands: Parameters<typeof installFakeBridge>[0] = {},
) {
  const store = fakeStore({ show_intro: false, ...stored });
  const scanAnswer = deferred<DuplicateGroup[]>();
  const dedupeAnswer = deferred<DedupeResult>();
  const bridge = installFakeBridge({
    ...store.commands,
    'plugin:log|log': () => null,
    scan_duplicates: () => scanAnswer.promise,
    scan_gaps: () => ({ count: 0, entries: [] }),
    dedupe: () => dedupeAnswer.promise,
    ...commands,
  });
  vi.resetModules();
  const { keepPersistedValues } = await import('../atoms');
  keepPersistedValues();
  const { default: Main } = await import('../Main');
  await renderSettled(<Main />);
  return { store, bridge, scanAnswer, dedupeAnswer };
}

function press(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
}

async function settle(action: () => void) {
  await act(async () => {
    action();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function links() {
  return within(screen.getByRole('navigation')).getAllByRole('link');
}

describe('the home page', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(async () => {
    window.history.replaceState({}, '', '/');
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await i18next.changeLanguage('en-US');
  });

  it('scans only once drives are chosen, and stores the choice', async () => {
    const { store } = await openHome({});
    expect(screen.getByRole('button', { name: 'Start Scan' })).toBeDisabled();
    await settle(() => {
      press('Select Drive(s)');
    });
    await settle(() => {
      press('choose drives');
    });
    expect(store.values.get('selected_drives')).toEqual([HOME_DRIVE, MEDIA_DRIVE]);
    expect(screen.getByRole('button', { name: 'Start Scan' })).toBeEnabled();
  });

  it('walks the main road: scan, spare a group, delete, finish', async () => {
    const { store, bridge, scanAnswer, dedupeAnswer } = await openHome({
      selected_drives: [HOME_DRIVE, MEDIA_DRIVE],
    });
    await settle(() => {
      press('Start Scan');
    });
    // Scanning: the time is stored first, the folders are the drives' names with a slash, and
    // the navigation is locked until the answer comes.
    expect(typeof store.values.get('last_scan')).toBe('string');
    expect(bridge.invoke).toHaveBeenCalledWith('scan_duplicates', {
      dirs: ['/home/', '/media/usb/'],
    });
    expect(screen.getByRole('heading', { name: 'SCANNING' })).toBeInTheDocument();
    for (const link of links()) expect(link).toHaveAttribute('aria-disabled', 'true');

    await settle(() => {
      scanAnswer.resolve([PHOTO, SONG, SECOND_PHOTO]);
    });
    // Four duplicates (the kept copies are not counted), occupying 4 MB.
    expect(screen.getByRole('heading', { name: '4 DUPLICATES FOUND' })).toBeInTheDocument();
    expect(screen.getByText('These occupy 4 MB disk space.')).toBeInTheDocument();
    for (const link of links()) expect(link).not.toHaveAttribute('aria-disabled');
    expect(store.values.get('analysis_history')).toHaveLength(1);

    // The images tile opens its groups; sparing the first leaves the other photo.
    await settle(() => {
      fireEvent.click(screen.getByText('Images'));
    });
    await settle(() => {
      press('spare the first group');
    });
    // The headline keeps counting the whole scan.
    expect(screen.getByRole('heading', { name: '4 DUPLICATES FOUND' })).toBeInTheDocument();

    await settle(() => {
      press('Delete Duplicates');
    });
    expect(bridge.invoke).toHaveBeenCalledWith('dedupe', { groups: [SONG, SECOND_PHOTO] });
    expect(screen.getByRole('button', { name: 'Deletion in progress' })).toBeDisabled();
    for (const link of links()) expect(link).toHaveAttribute('aria-disabled', 'true');

    const linked = (path: string) => ({
      original: SONG.path,
      path,
      date: '2026-12-14 20:00:00',
      file_extension: 'mp3',
      file_size: 1_000_000,
    });
    await settle(() => {
      dedupeAnswer.resolve({
        space_saved: 1_000_000,
        groups: [
          {
            extension: 'mp3',
            original: SONG.path,
            linked: [linked(SONG.files[0] ?? '')],
            errors: [],
            file_size: 1_000_000,
            space_saved: 1_000_000,
            hash: SONG.hash,
          },
        ],
      });
    });
    expect(screen.getByRole('heading', { name: 'DUPLICATES DELETED' })).toBeInTheDocument();
    expect(screen.getByText('1 MB disk space reclaimed.')).toBeInTheDocument();
    expect(store.values.get('dedupe_results')).toHaveLength(1);

    // Only the audio tile has linked files now.
    await settle(() => {
      fireEvent.click(screen.getByText('Audio'));
    });
    expect(screen.getByText(`linked: ${SONG.files[0] ?? ''}`)).toBeInTheDocument();

    await settle(() => {
      press('Done');
    });
    expect(screen.getByRole('heading', { name: 'FIND DUPLICATES' })).toBeInTheDocument();
  });

  it.each([
    ['the scan', false],
    ['the deletion', true],
  ])(
    'shows the error when %s is refused, and reset keeps the drives',
    async (_name, atDeletion) => {
      const { scanAnswer, dedupeAnswer, store } = await openHome({ selected_drives: [HOME_DRIVE] });
      await settle(() => {
        press('Start Scan');
      });
      if (atDeletion) {
        await settle(() => {
          scanAnswer.resolve([PHOTO]);
        });
        await settle(() => {
          press('Delete Duplicates');
        });
        await settle(() => {
          dedupeAnswer.reject('the back end refused');
        });
      } else {
        await settle(() => {
          scanAnswer.reject('the back end refused');
        });
      }
      expect(screen.getByRole('heading', { name: 'Error' })).toBeInTheDocument();
      fireEvent.click(screen.getByText('Details'));
      expect(screen.getByText('the back end refused')).toBeInTheDocument();
      for (const link of links()) expect(link).not.toHaveAttribute('aria-disabled');
      await settle(() => {
        press('Reset');
      });
      expect(screen.getByRole('heading', { name: 'FIND DUPLICATES' })).toBeInTheDocument();
      expect(screen.getByRole('button', { name: 'Start Scan' })).toBeEnabled();
      expect(store.values.get('selected_drives')).toEqual([HOME_DRIVE]);
    },
  );

  it.each(['selected_drives', 'last_scan', 'analysis_history', 'failed_deletes', 'dedupe_results'])(
    'shows the error state when %s could not be loaded, sends nothing, and loads again on reset',
    async (key) => {
      let refusals = 1;
      const stored = {
        show_intro: false,
        selected_drives: [HOME_DRIVE],
        last_scan: '2026-03-01T08:00:00.000Z',
        analysis_history: [],
        failed_deletes: [],
        dedupe_results: [],
      };
      // Reads only: what the page writes goes to the store openHome makes.
      const reads = fakeStore(stored).commands['plugin:store|get'];
      const { bridge } = await openHome(stored, {
        'plugin:store|get': (args) => {
          if (args?.key === key && refusals-- > 0) throw 'the store could not read its file';
          return reads(args);
        },
      });
      await settle(() => undefined);
      expect(screen.getByRole('heading', { name: 'Error' })).toBeInTheDocument();
      fireEvent.click(screen.getByText('Details'));
      expect(screen.getByText('the store could not read its file')).toBeInTheDocument();
      expect(screen.queryByRole('button', { name: 'Start Scan' })).not.toBeInTheDocument();
      // The restore page stays within reach.
      for (const link of links()) expect(link).not.toHaveAttribute('aria-disabled');
      await settle(() => {
        press('Reset');
      });
      await settle(() => undefined);
      expect(screen.getByRole('heading', { name: 'FIND DUPLICATES' })).toBeInTheDocument();
      await settle(() => {
        press('Start Scan');
      });
      expect(bridge.invoke).toHaveBeenCalledWith('scan_duplicates', { dirs: ['/home/'] });
    },
  );

  // A tile opens its groups only once they are there to see: not while the page works.
  it('keeps every tile shut while a scan or a deletion runs', async () => {
    const { scanAnswer } = await openHome({ selected_drives: [HOME_DRIVE] });
    const tile = (name: string) => screen.getByText(name).closest('button');
    await settle(() => {
      press('Start Scan');
    });
    expect(tile('Images')).toBeDisabled();
    await settle(() => {
      scanAnswer.resolve([PHOTO]);
    });
    expect(tile('Images')).toBeEnabled();
    expect(tile('Audio')).toBeDisabled();
    await settle(() => {
      press('Delete Duplicates');
    });
    expect(screen.getByRole('heading', { name: 'DELETING' })).toBeInTheDocument();
    expect(tile('Images')).toBeDisabled();
  });

  it('keeps its tiles from state to state, changing only what they show', async () => {
    const { scanAnswer, dedupeAnswer } = await openHome({ selected_drives: [HOME_DRIVE] });
    const tiles = () => ['Images', 'Audio'].map((name) => screen.getByText(name).closest('button'));
    const first = tiles();
    const steps: [string, () => void][] = [
      [
        'scanning',
        () => {
          press('Start Scan');
        },
      ],
      [
        'scanned',
        () => {
          scanAnswer.resolve([PHOTO]);
        },
      ],
      [
        'deleting',
        () => {
          press('Delete Duplicates');
        },
      ],
      [
        'deleted',
        () => {
          dedupeAnswer.resolve({ space_saved: 0, groups: [] });
        },
      ],
    ];
    for (const [state, step] of steps) {
      await settle(step);
      // The very same elements: a tile made anew for each state would hold up every result.
      expect({ state, same: tiles().map((tile, i) => tile === first[i]) }).toEqual({
        state,
        same: [true, true],
      });
    }
    expect(screen.getByRole('heading', { name: 'NO DUPLICATES DELETED' })).toBeInTheDocument();
  });

  it('shows the deletion’s result in the turn of its answer', async () => {
    const { scanAnswer, dedupeAnswer } = await openHome({ selected_drives: [HOME_DRIVE] });
    await settle(() => {
      press('Start Scan');
    });
    await settle(() => {
      scanAnswer.resolve([PHOTO]);
    });
    await settle(() => {
      press('Delete Duplicates');
    });
    // As the program answers: outside act, so React renders only where the page asks it to at
    // once; a render left to its scheduler would come after a task, not among the answer's own
    // continuations.
    const testing = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    testing.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      dedupeAnswer.resolve({ space_saved: 0, groups: [] });
      for (let turn = 0; turn < 100; turn += 1) await Promise.resolve();
      expect(screen.queryByRole('heading', { name: 'NO DUPLICATES DELETED' })).toBeInTheDocument();
    } finally {
      testing.IS_REACT_ACT_ENVIRONMENT = true;
    }
  });

  it('ends a scan without duplicates with "done"', async () => {
    const { scanAnswer, store } = await openHome({ selected_drives: [HOME_DRIVE] });
    await settle(() => {
      press('Start Scan');
    });
    await settle(() => {
      scanAnswer.resolve([]);
    });
    expect(screen.getByRole('heading', { name: 'No Duplicates' })).toBeInTheDocument();
    expect(store.values.get('analysis_history')).toHaveLength(1);
    await settle(() => {
      press('Done');
    });
    expect(screen.getByRole('heading', { name: 'FIND DUPLICATES' })).toBeInTheDocument();
  });

  // A scan that found copies and does not offer them (their deletion failed before and would
  // again), or that could not read everywhere, must not read as complete: the finished screen
  // says how many and why, and one click lists them.
  describe('when a scan left copies out or could not read everywhere', () => {
    const SONG_COPY = SONG.files[0] ?? '';
    const songFailed = {
      hash: SONG.hash,
      original: SONG.path,
      path: SONG_COPY,
      file_state: 'state of the song copy',
      reason: 17,
      reason_msg: `File: [${SONG_COPY}] has different permissions than original file`,
    };
    const GAPS = {
      count: 2,
      entries: [
        { path: '/home/bad\\xff.bin', kind: 'name', message: '' },
        { path: '/home/closed', kind: 'folder', message: 'Permission denied (os error 13)' },
      ],
    };
    const NO_GAPS = { count: 0, entries: [] };

    async function scanWith(found: DuplicateGroup[], gaps: typeof GAPS | typeof NO_GAPS) {
      const home = await openHome(
        { selected_drives: [HOME_DRIVE], failed_deletes: [songFailed] },
        { failures_standing: () => [true], scan_gaps: () => gaps },
      );
      await settle(() => {
        press(i18next.t('screens.home.actions.start-search'));
      });
      await settle(() => {
        home.scanAnswer.resolve(found);
      });
      return home;
    }

    function alertTexts() {
      return screen.queryAllByRole('alert').map((alert) => alert.textContent);
    }

    async function listShownBy(alertIndex: number) {
      const alert = screen.getAllByRole('alert')[alertIndex];
      if (!alert) throw new Error(`no alert ${String(alertIndex)}`);
      await settle(() => {
        fireEvent.click(within(alert).getByRole('button'));
      });
      const dialog = screen.getByRole('dialog');
      return {
        title: within(dialog).getByRole('heading').textContent,
        rows: gridRecords(within(dialog).getByRole('table')),
      };
    }

    const EN = {
      language: 'en-US',
      leftOutTitle: 'No Duplicates to Delete',
      incompleteTitle: 'Scan Incomplete',
      groupLeftOut: '1 group left out: its copies could not be replaced last time.Show',
      copyLeftOut: '1 copy left out: it could not be replaced last time.Show',
      notRead: '2 folders or files could not be read, so the scan did not look there.Show',
      leftOutList: {
        title: 'Copies Left Out',
        rows: [
          {
            Original: SONG.path,
            Copy: SONG_COPY,
            Reason: `The file has other permissions than the original.${songFailed.reason_msg}`,
          },
        ],
      },
      notReadList: {
        title: 'Folders and Files Not Read',
        rows: [
          {
            Path: '/home/bad\\xff.bin',
            Reason: 'The name is not valid UTF-8; the entry was passed over.',
          },
          {
            Path: '/home/closed',
            Reason:
              'The folder could not be opened or listed; nothing in it was scanned.Permission denied (os error 13)',
          },
        ],
      },
    };
    const DE = {
      language: 'de-DE',
      leftOutTitle: 'Keine Duplikate zum Löschen',
      incompleteTitle: 'Scan unvollständig',
      groupLeftOut:
        '1 Gruppe ausgelassen: ihre Kopien konnten beim letzten Mal nicht ersetzt werden.Anzeigen',
      copyLeftOut: '1 Kopie ausgelassen: sie konnte beim letzten Mal nicht ersetzt werden.Anzeigen',
      notRead:
        '2 Ordner oder Dateien konnten nicht gelesen werden; dort hat der Scan nicht gesucht.Anzeigen',
      leftOutList: {
        title: 'Ausgelassene Kopien',
        rows: [
          {
            Original: SONG.path,
            Kopie: SONG_COPY,
            Grund: `Die Datei hat andere Zugriffsrechte als das Original.${songFailed.reason_msg}`,
          },
        ],
      },
      notReadList: {
        title: 'Nicht gelesene Ordner und Dateien',
        rows: [
          {
            Pfad: '/home/bad\\xff.bin',
            Grund: 'Der Name ist kein gültiges UTF-8; der Eintrag wurde übergangen.',
          },
          {
            Pfad: '/home/closed',
            Grund:
              'Der Ordner ließ sich nicht öffnen oder auflisten; nichts darin wurde durchsucht.Permission denied (os error 13)',
          },
        ],
      },
    };

    beforeEach(() => {
      layOutGrids();
    });

    it.each([EN, DE])(
      'in $language, a scan whose only group is left out does not say "No Duplicates"',
      async (texts) => {
        await i18next.changeLanguage(texts.language);
        await scanWith([SONG], NO_GAPS);
        expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(texts.leftOutTitle);
        expect(document.querySelector('[data-animation]')).toHaveAttribute(
          'data-animation',
          'infoAnimation',
        );
        expect(alertTexts()).toEqual([texts.groupLeftOut]);
        expect(await listShownBy(0)).toEqual(texts.leftOutList);
      },
    );

    it.each([EN, DE])(
      'in $language, a scan that found nothing where it could read says it is incomplete',
      async (texts) => {
        await i18next.changeLanguage(texts.language);
        await scanWith([], GAPS);
        expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(texts.incompleteTitle);
        expect(alertTexts()).toEqual([texts.notRead]);
        expect(await listShownBy(0)).toEqual(texts.notReadList);
      },
    );

    it.each([EN, DE])('in $language, groups still shown come with both accounts', async (texts) => {
      await i18next.changeLanguage(texts.language);
      const songAndMore = { ...SONG, files: [SONG_COPY, '/home/a/song 2.mp3'] };
      await scanWith([PHOTO, songAndMore], GAPS);
      // Two copies of the photo and the song's copy that is not left out.
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(
        i18next.t('screens.home.scan-finished.title', { count: 3 }).replace(/<\/?count>/g, ''),
      );
      expect(alertTexts()).toEqual([texts.copyLeftOut, texts.notRead]);
      expect(await listShownBy(1)).toEqual(texts.notReadList);
    });

    it('says "No Duplicates" only when nothing was left out and everything was read', async () => {
      await scanWith([], NO_GAPS);
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('No Duplicates');
      expect(document.querySelector('[data-animation]')).toHaveAttribute(
        'data-animation',
        'successAnimation',
      );
      expect(alertTexts()).toEqual([]);
    });
  });

  it('marks when each command was sent and answered, and when its result was painted', async () => {
    const moment = (name: string) => {
      const marks = performance.getEntriesByName(name, 'mark');
      return marks[marks.length - 1]?.startTime;
    };
    // Earlier pages may still paint a mark of theirs; only marks after the answer count.
    const paintedAfter = async (shown: string, answered: string) => {
      await waitFor(() => {
        expect(moment(shown)).toBeGreaterThan(moment(answered) ?? Number.POSITIVE_INFINITY);
      });
    };
    performance.clearMarks();
    performance.clearMeasures();
    const { scanAnswer, dedupeAnswer } = await openHome({ selected_drives: [HOME_DRIVE] });
    await settle(() => {
      press('Start Scan');
    });
    expect(moment('twinsift:scan-sent')).toBeDefined();
    expect(moment('twinsift:scan-answered')).toBeUndefined();
    await settle(() => {
      scanAnswer.resolve([SONG]);
    });
    await paintedAfter('twinsift:scan-shown', 'twinsift:scan-answered');
    await settle(() => {
      press('Delete Duplicates');
    });
    await settle(() => {
      dedupeAnswer.resolve({ space_saved: 0, groups: [] });
    });
    await paintedAfter('twinsift:dedupe-shown', 'twinsift:dedupe-answered');
    const order = [
      'twinsift:scan-sent',
      'twinsift:scan-answered',
      'twinsift:scan-shown',
      'twinsift:dedupe-sent',
      'twinsift:dedupe-answered',
      'twinsift:dedupe-shown',
    ].map((name) => moment(name) ?? Number.NaN);
    expect(order).toEqual([...order].sort((a, b) => a - b));
    // The run written into the history is timed as the store took it.
    await waitFor(() => {
      expect(
        performance.getEntriesByName('twinsift:stored dedupe_results', 'measure'),
      ).toHaveLength(1);
    });
  });

  describe('after a deletion', () => {
    const PHOTO_COPIES = PHOTO.files;
    const notReplaced = (path: string, reason: number, message: string): FailedResult => ({
      original: PHOTO.path,
      path,
      reason,
      reason_msg: message,
      file_extension: 'jpg',
      hash: PHOTO.hash,
      file_state: reason === 17 ? 'opaque' : null,
    });
    const permissions = notReplaced(
      PHOTO_COPIES[1] ?? '',
      17,
      `File: [${PHOTO_COPIES[1] ?? ''}] has different permissions than original file`,
    );
    const inUse = notReplaced(
      PHOTO_COPIES[0] ?? '',
      18,
      `File: [${PHOTO_COPIES[0] ?? ''}] is in use by another program`,
    );
    const photoGroup = (linked: string[], errors: FailedResult[]): DedupeFileGroup => ({
      extension: 'jpg',
      original: PHOTO.path,
      linked: linked.map((path) => ({
        original: PHOTO.path,
        path,
        date: '2026-12-14 20:00:00',
        file_extension: 'jpg',
        file_size: 1_000_000,
      })),
      errors,
      file_size: 1_000_000,
      space_saved: linked.length * 1_000_000,
      hash: PHOTO.hash,
    });

    async function deleteWith(answer: DedupeResult) {
      const home = await openHome({ selected_drives: [HOME_DRIVE] });
      // In the language of the test.
      await settle(() => {
        press(i18next.t('screens.home.actions.start-search'));
      });
      await settle(() => {
        home.scanAnswer.resolve([PHOTO]);
      });
      await settle(() => {
        press(i18next.t('screens.home.actions.delete'));
      });
      await settle(() => {
        home.dedupeAnswer.resolve(answer);
      });
      return home;
    }

    function animationShown() {
      return document.querySelector('[data-animation]')?.getAttribute('data-animation');
    }

    // The answer's linked copies and failures; the title, animation and account then shown.
    it.each<[string, string[], FailedResult[], string, string, string | null]>([
      ['every copy linked', PHOTO_COPIES, [], 'DUPLICATES DELETED', 'successAnimation', null],
      [
        'one copy not replaced',
        PHOTO_COPIES.slice(0, 1),
        [permissions],
        'DUPLICATES PARTLY DELETED',
        'infoAnimation',
        '1 copy could not be replaced.',
      ],
      [
        'no copy replaced',
        [],
        [inUse, permissions],
        'NO DUPLICATES DELETED',
        'errorAnimation',
        '2 copies could not be replaced.',
      ],
      ['nothing to do', [], [], 'NO DUPLICATES DELETED', 'infoAnimation', null],
    ])('%s: tells it as it is', async (_case, linked, errors, title, animation, account) => {
      const group = photoGroup(linked, errors);
      const { store } = await deleteWith({
        space_saved: group.space_saved,
        groups: linked.length + errors.length > 0 ? [group] : [],
      });
      expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(title);
      expect(animationShown()).toBe(animation);
      expect(
        screen.getByText(
          `${linked.length > 0 ? `${String(linked.length)} MB` : '0 B'} disk space reclaimed.`,
        ),
      ).toBeInTheDocument();
      if (account) {
        expect(screen.getByRole('alert')).toHaveTextContent(account);
        expect(screen.getByRole('button', { name: 'Show why' })).toBeEnabled();
      } else {
        expect(screen.queryByRole('alert')).not.toBeInTheDocument();
      }
      // The history keeps only a group that got links, as the back end answered it.
      await waitFor(() => {
        expect(store.values.get('dedupe_results')).toHaveLength(1);
      });
      const [run] = store.values.get('dedupe_results') as DedupeResult[];
      expect(run?.groups).toEqual(linked.length > 0 ? [group] : []);
    });

    it.each([
      [
        'en-US',
        '2 copies could not be replaced.',
        'Show why',
        'Copies Not Replaced',
        { Path: inUse.path, Reason: `Another program is using the file.${inUse.reason_msg}` },
        {
          Path: permissions.path,
          Reason: `The file has other permissions than the original.${permissions.reason_msg}`,
        },
      ],
      [
        'de-DE',
        '2 Kopien konnten nicht ersetzt werden.',
        'Gründe anzeigen',
        'Nicht ersetzte Kopien',
        { Pfad: inUse.path, Grund: `Ein anderes Programm verwendet die Datei.${inUse.reason_msg}` },
        {
          Pfad: permissions.path,
          Grund: `Die Datei hat andere Zugriffsrechte als das Original.${permissions.reason_msg}`,
        },
      ],
    ])(
      'in %s, one click shows each copy not replaced with why',
      async (language, account, show, title, ...rows) => {
        layOutGrids();
        await i18next.changeLanguage(language);
        await deleteWith({ space_saved: 0, groups: [photoGroup([], [inUse, permissions])] });
        expect(screen.getByRole('alert')).toHaveTextContent(account);
        await settle(() => {
          press(show);
        });
        const dialog = screen.getByRole('dialog');
        expect(within(dialog).getByRole('heading', { name: title })).toBeInTheDocument();
        expect(gridRecords(within(dialog).getByRole('table'))).toEqual(rows);
      },
    );

    // The back end linked the copies but could not write its own record of the run: the page
    // says so beside what was freed, in the user's language, and still keeps the run.
    describe('when the record of the run could not be written', () => {
      const reason = 'Input/output error (os error 5)';

      it.each([
        [
          'en-US',
          'The record of this deletion could not be written: Input/output error (os error 5). It may not be possible to undo it; keep the files you need elsewhere before you change them.',
        ],
        [
          'de-DE',
          'Der Nachweis dieser Löschung konnte nicht geschrieben werden: Input/output error (os error 5). Die Löschung lässt sich womöglich nicht rückgängig machen; sichern Sie benötigte Dateien anderswo, bevor Sie sie ändern.',
        ],
      ])('in %s, warns with the back end’s reason and keeps the run', async (language, text) => {
        await i18next.changeLanguage(language);
        const group = photoGroup(PHOTO_COPIES, []);
        const answer = { space_saved: group.space_saved, groups: [group], record_error: reason };
        const { store } = await deleteWith(answer);
        // The links were made: the headline says so, and the warning stands beside it.
        expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent(
          i18next.t('screens.home.optimizing-finished.title'),
        );
        expect(screen.getByRole('alert')).toHaveTextContent(text);
        expect(
          screen.getByRole('button', { name: i18next.t('screens.home.actions.finish-process') }),
        ).toBeEnabled();
        await waitFor(() => {
          expect(store.values.get('dedupe_results')).toEqual([
            { ...answer, date: expect.any(String) as string },
          ]);
        });
      });

      it('shows it before the count of copies not replaced', async () => {
        await deleteWith({
          space_saved: 1_000_000,
          groups: [photoGroup(PHOTO_COPIES.slice(0, 1), [permissions])],
          record_error: reason,
        });
        const alerts = screen.getAllByRole('alert');
        expect(alerts.map((alert) => alert.textContent)).toEqual([
          expect.stringContaining(reason) as string,
          expect.stringContaining('1 copy could not be replaced.') as string,
        ]);
      });

      it.each([
        ['none', null],
        ['an empty text', ''],
      ])('says nothing when the back end gives %s', async (_case, recordError) => {
        const group = photoGroup(PHOTO_COPIES, []);
        await deleteWith({
          space_saved: group.space_saved,
          groups: [group],
          record_error: recordError,
        });
        expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('DUPLICATES DELETED');
        expect(screen.queryByRole('alert')).not.toBeInTheDocument();
      });

      it('shows the hidden characters of a reason that quotes a hostile path', async () => {
        const group = photoGroup(PHOTO_COPIES, []);
        await deleteWith({
          space_saved: group.space_saved,
          groups: [group],
          record_error: 'could not sync /home/a/two\nlines\u202e/journal: Input/output error',
        });
        const alert = screen.getByRole('alert');
        expectNothingHidden(alert);
        expect(shownEscapes(alert)).toEqual(['\\n', '\\u202e']);
      });
    });
  });
});
