import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { layOutGrids, ROW_HEIGHT, VIEW_HEIGHT } from '../test/gridLayout';
import {
  gridHeaders,
  gridMenusAndFilters,
  gridRecords,
  gridRows,
  gridRowWith,
} from '../test/gridReading';
import { expectNothingHidden, HOSTILE_NAMES, shownEscapes } from '../test/hostileNames';
import { getTheme } from '../theme/getTheme';
import ScanDetailsDialog from './ScanDetailsDialog';

// The group of `name`, kept in /kept, with one duplicate in each of `folders`.
function group(name: string, folders: string[] = ['backup'], fileSize = 1000): DuplicateGroup {
  return {
    name,
    extension: name.slice(name.lastIndexOf('.') + 1),
    path: `/kept/${name}`,
    files: folders.map((folder) => `/${folder}/${name}`),
    file_size: fileSize,
    duplicates_size: fileSize * folders.length,
    group_size: fileSize * (folders.length + 1),
    hash: `hash of ${name}`,
  };
}

async function showScanDetails(groups: DuplicateGroup[], language = 'en-US') {
  await i18next.changeLanguage(language);
  const theme = getTheme(language);
  const onOk = vi.fn<(kept: DuplicateGroup[]) => void>();
  const onCancel = vi.fn<() => void>();
  render(
    <ThemeProvider theme={theme}>
      <ScanDetailsDialog open groups={groups} onOk={onOk} onCancel={onCancel} />
    </ThemeProvider>,
  );
  const dialog = screen.getByRole('dialog');
  return {
    dialog,
    grid: within(dialog).getByRole('table'),
    localization: theme.gridLocalization,
    onOk,
    onCancel,
  };
}

describe('ScanDetailsDialog', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    layOutGrids();
  });

  const twoDuplicates = group('holiday.jpg', ['backup', 'usb'], 1_000_000);
  const withoutKeptSize = { ...twoDuplicates } as Partial<DuplicateGroup>;
  delete withoutKeptSize.file_size;

  it.each([
    ['two duplicates of 1,000,000 bytes', twoDuplicates, '3', '3 MB'],
    ['no size for the kept copy', withoutKeptSize as DuplicateGroup, '3', '2 MB'],
    ['one duplicate of 1,500 bytes', group('notes.txt', ['old'], 1500), '2', '3 kB'],
  ])(
    'shows a group with %s: all its copies and the space they take',
    async (__, shown, files, size) => {
      const { grid } = await showScanDetails([shown]);
      expect(gridRecords(grid)).toEqual([
        { File: shown.name, Files: files, Size: size, Details: '' },
      ]);
    },
  );

  it.each([
    [
      'en-US',
      'Found Duplicates',
      'Uncheck groups to exclude their files from deletion.',
      ['File', 'Files', 'Size', 'Details'],
      ['Cancel', 'OK'],
    ],
    [
      'de-DE',
      'Gefundene Duplikate',
      'Entferne die Häkchen vor Dateigruppen, die nicht gelöscht werden sollen.',
      ['Datei', 'Dateien', 'Größe', 'Details'],
      ['Abbrechen', 'Ok'],
    ],
  ])(
    'speaks %s, the grid too, and offers no column menu or filter',
    async (language, title, description, headers, actions) => {
      const { dialog, grid, localization } = await showScanDetails([group('a.jpg')], language);
      expect(within(dialog).getByRole('heading', { name: title })).toBeInTheDocument();
      expect(within(dialog).getByText(description)).toBeInTheDocument();
      expect(gridHeaders(grid)).toEqual(['', ...headers]);
      for (const name of actions) {
        expect(within(dialog).getByRole('button', { name })).toBeInTheDocument();
      }
      expect(
        within(grid).getByRole('checkbox', { name: localization.toggleSelectAll }),
      ).toBeInTheDocument();
      expect(gridMenusAndFilters(dialog, localization)).toEqual([]);
    },
  );

  const abc = ['a.jpg', 'b.jpg', 'c.jpg'];

  it.each([
    ['nothing is changed', [], abc],
    ['"select all" unticks everything', ['all'], []],
    ['every row is unticked', abc, []],
    ['b is unticked and ticked again', ['b.jpg', 'b.jpg'], ['a.jpg', 'c.jpg', 'b.jpg']],
    ['all are unticked, then c and a ticked', ['all', 'c.jpg', 'a.jpg'], ['c.jpg', 'a.jpg']],
    ['all are unticked and ticked again', ['all', 'all'], abc],
    [
      'a and c are unticked, then all ticked',
      ['a.jpg', 'c.jpg', 'all'],
      ['b.jpg', 'a.jpg', 'c.jpg'],
    ],
  ])('answers OK, when %s, with the ticked groups in ticking order', async (__, clicks, kept) => {
    const groups = abc.map((name) => group(name));
    const { dialog, grid, localization, onOk, onCancel } = await showScanDetails(groups);
    for (const click of clicks) {
      const row = click === 'all' ? grid : gridRowWith(grid, click);
      const name = click === 'all' ? localization.toggleSelectAll : localization.toggleSelectRow;
      fireEvent.click(within(row).getByRole('checkbox', { name }));
    }
    fireEvent.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(onOk.mock.calls).toEqual([[kept.map((name) => groups[abc.indexOf(name)])]]);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it.each([
    ['Size', ['large.jpg', 'middle.jpg', 'small.jpg']],
    ['File', ['large.jpg', 'middle.jpg', 'small.jpg']],
    ['Files', ['middle.jpg', 'large.jpg', 'small.jpg']],
  ])(
    'sorts by %s when its header is clicked, and answers OK in ticking order',
    async (header, order) => {
      const groups = [
        group('small.jpg', ['a'], 10),
        group('large.jpg', ['a', 'b'], 1000),
        group('middle.jpg', ['a', 'b', 'c'], 100),
      ];
      const { dialog, grid, localization, onOk } = await showScanDetails(groups);
      // Numbers sort largest first, names from A.
      const sortBy = [localization.sortByColumnAsc, localization.sortByColumnDesc].map((label) =>
        label.replace('{column}', header),
      );
      const [sort] = within(grid).getAllByRole('button', { name: (name) => sortBy.includes(name) });
      fireEvent.click(sort ?? grid);
      expect(gridRecords(grid).map((record) => record.File)).toEqual(order);
      const last = order[2] ?? '';
      for (let click = 0; click < 2; click++) {
        const row = gridRowWith(grid, last);
        fireEvent.click(within(row).getByRole('checkbox', { name: localization.toggleSelectRow }));
      }
      fireEvent.click(within(dialog).getByRole('button', { name: 'OK' }));
      expect(onOk.mock.calls).toEqual([
        [
          [
            ...groups.filter((shown) => shown.name !== last),
            groups.find((shown) => shown.name === last),
          ],
        ],
      ]);
    },
  );

  it("opens a group into its duplicates' paths and then the kept copy's, each with its kind's icon", async () => {
    const { grid } = await showScanDetails([
      group('film.mkv', ['backup', 'usb']),
      group('song.flac'),
    ]);
    expect(within(grid).queryByRole('list')).not.toBeInTheDocument();

    const toggle = within(gridRowWith(grid, 'film.mkv')).getByRole('button', { name: 'Open' });
    fireEvent.click(toggle);
    expect(toggle).toHaveAccessibleName('Close');
    const lines = within(within(grid).getByRole('list')).getAllByRole('listitem');
    expect(lines.map((line) => line.textContent)).toEqual([
      '/backup/film.mkv',
      '/usb/film.mkv',
      '/kept/film.mkv',
    ]);
    for (const line of lines) expect(within(line).getByTestId('video-icon')).toBeInTheDocument();
  });

  it('shows hidden characters of names and paths as escapes, and answers OK with the raw groups', async () => {
    const groups = HOSTILE_NAMES.map(([raw]) => group(raw));
    const { dialog, grid, onOk } = await showScanDetails(groups);
    expect(gridRecords(grid).map((record) => record.File)).toEqual(
      HOSTILE_NAMES.map(([, shown]) => shown),
    );
    const rows = gridRows(grid);
    for (const row of rows) {
      fireEvent.click(within(row).getByRole('button', { name: 'Open' }));
    }
    const lists = within(grid).getAllByRole('list');
    const lines = lists.map((list) =>
      within(list)
        .getAllByRole('listitem')
        .map((line) => line.textContent),
    );
    expect(lines).toEqual(HOSTILE_NAMES.map(([, shown]) => [`/backup/${shown}`, `/kept/${shown}`]));
    // An escape is marked as one; the same letters typed into a name are not.
    expect(shownEscapes(rows[1] ?? grid)).toEqual(['\\n']);
    expect(shownEscapes(lists[1] ?? grid)).toEqual(['\\n', '\\n']);
    expect(shownEscapes(rows[5] ?? grid)).toEqual([]);
    expect(shownEscapes(lists[5] ?? grid)).toEqual([]);
    expectNothingHidden(dialog);
    fireEvent.click(within(dialog).getByRole('button', { name: 'OK' }));
    expect(onOk.mock.calls).toEqual([[groups]]);
  });

  it.each([
    [
      'its Cancel button',
      (dialog: HTMLElement) => {
        fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
      },
    ],
    [
      'the Escape key',
      (dialog: HTMLElement) => {
        fireEvent.keyDown(dialog, { key: 'Escape' });
      },
    ],
  ])('fills the window with Cancel focused, and cancels with %s', async (__, cancel) => {
    const { dialog, onOk, onCancel } = await showScanDetails([group('a.jpg')]);
    expect(dialog).toHaveClass('MuiDialog-paperFullScreen');
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toHaveFocus();
    cancel(dialog);
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onOk).not.toHaveBeenCalled();
  });

  describe('with 10,000 groups', () => {
    const names = Array.from({ length: 10_000 }, (__, index) => `photo-${String(index)}.jpg`);
    const many = names.map((name) => group(name));
    const inView = VIEW_HEIGHT / ROW_HEIGHT;

    it('renders only the rows in view, and scrolls to the last', async () => {
      const { grid } = await showScanDetails(many);
      const shown = gridRecords(grid).map((record) => record.File);
      expect(shown[0]).toBe('photo-0.jpg');
      expect(shown.length).toBeGreaterThanOrEqual(inView);
      expect(shown.length).toBeLessThan(2 * inView);

      const scrollBox = grid.closest('.MuiTableContainer-root');
      if (!scrollBox) throw new Error('the grid has no scroll box');
      // Rows out of view count at the grid's own estimate of their height, so the end is reached by
      // scrolling past any height the rows could add up to.
      fireEvent.scroll(scrollBox, { target: { scrollTop: 1e9 } });
      expect(gridRows(grid).length).toBeLessThan(2 * inView);
      expect(gridRowWith(grid, 'photo-9999.jpg')).toBeInTheDocument();
    });

    // Opening a long list costs a render of the grid for every time the virtualiser finds its rows
    // placed wrong; a row of one line of text is as high as the web view lays it out here.
    it('places the rows once when it opens', async () => {
      layOutGrids(53.015625);
      const changes: MutationRecord[] = [];
      const placed = new MutationObserver((records) => changes.push(...records));
      placed.observe(document.body, { subtree: true, attributeFilter: ['style'] });
      const { grid } = await showScanDetails(many);
      changes.push(...placed.takeRecords());
      placed.disconnect();
      const moved = changes.filter(
        (change) => change.type === 'attributes' && (change.target as Element).tagName === 'TR',
      );
      expect(gridRows(grid).length).toBeGreaterThan(0);
      expect(moved).toEqual([]);
    });

    it('keeps the rows out of view ticked', async () => {
      const { dialog, grid, localization, onOk } = await showScanDetails(many);
      const first = gridRowWith(grid, 'photo-0.jpg');
      fireEvent.click(within(first).getByRole('checkbox', { name: localization.toggleSelectRow }));
      fireEvent.click(within(dialog).getByRole('button', { name: 'OK' }));
      expect(onOk.mock.calls).toEqual([[many.slice(1)]]);
    });
  });
});
