import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import type { DeleteResult } from '../records/dedupe';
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
import DedupeDetailsDialog from './DedupeDetailsDialog';

function linked(path: string, fileSize: number): DeleteResult {
  return {
    original: `/kept/${path.slice(path.lastIndexOf('/') + 1)}`,
    path,
    date: '2025-03-01T10:00:00Z',
    file_extension: path.slice(path.lastIndexOf('.') + 1),
    file_size: fileSize,
  };
}

async function showDedupeDetails(files: DeleteResult[], language = 'en-US') {
  await i18next.changeLanguage(language);
  const theme = getTheme(language);
  const onClose = vi.fn<() => void>();
  render(
    <ThemeProvider theme={theme}>
      <DedupeDetailsDialog open files={files} onClose={onClose} />
    </ThemeProvider>,
  );
  const dialog = screen.getByRole('dialog');
  return {
    dialog,
    grid: within(dialog).getByRole('table'),
    localization: theme.gridLocalization,
    onClose,
  };
}

describe('DedupeDetailsDialog', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    layOutGrids();
  });

  it('lists the linked files with their sizes', async () => {
    const { grid } = await showDedupeDetails([
      linked('/backup/holiday.jpg', 1_500),
      linked('/usb/film.mkv', 2_000_000),
      linked('/usb/empty.txt', 0),
    ]);
    expect(gridRecords(grid)).toEqual([
      { Path: '/backup/holiday.jpg', Size: '1.5 kB' },
      { Path: '/usb/film.mkv', Size: '2 MB' },
      { Path: '/usb/empty.txt', Size: '0 B' },
    ]);
  });

  it('shows hidden characters of paths as escapes, each in a mark of its own', async () => {
    const { dialog, grid } = await showDedupeDetails(
      HOSTILE_NAMES.map(([raw]) => linked(`/backup/${raw}`, 1_000_000)),
    );
    expect(gridRecords(grid)).toEqual(
      HOSTILE_NAMES.map(([, shown]) => ({ Path: `/backup/${shown}`, Size: '1 MB' })),
    );
    expect(shownEscapes(grid)).toEqual(['\\u202e', '\\n', '\\x1b', '\\u200b', '\\u2067']);
    expectNothingHidden(dialog);
  });

  it.each([
    ['en-US', 'Files Deleted', ['Path', 'Size'], 'Close'],
    ['de-DE', 'Gelöschte Dateien', ['Pfad', 'Größe'], 'Schließen'],
  ])('speaks %s and offers no column menu or filter', async (language, title, headers, close) => {
    const { dialog, grid, localization } = await showDedupeDetails(
      [linked('/backup/a.jpg', 1)],
      language,
    );
    expect(within(dialog).getByRole('heading', { name: title })).toBeInTheDocument();
    expect(gridHeaders(grid)).toEqual(headers);
    expect(within(dialog).getByRole('button', { name: close })).toBeInTheDocument();
    expect(gridMenusAndFilters(dialog, localization)).toEqual([]);
  });

  it('does not select a row that is clicked', async () => {
    const { grid } = await showDedupeDetails([linked('/backup/a.jpg', 1), linked('/usb/b.jpg', 2)]);
    const row = gridRowWith(grid, '/backup/a.jpg');
    fireEvent.click(within(row).getByRole('cell', { name: '/backup/a.jpg' }));
    fireEvent.click(row);
    expect(within(grid).queryAllByRole('checkbox')).toEqual([]);
    for (const shown of gridRows(grid)) {
      expect(shown).not.toHaveAttribute('data-selected', 'true');
      expect(shown).not.toHaveClass('Mui-selected');
    }
  });

  it.each([
    [
      'its Close button',
      (dialog: HTMLElement) => {
        fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
      },
    ],
    [
      'the Escape key',
      (dialog: HTMLElement) => {
        fireEvent.keyDown(dialog, { key: 'Escape' });
      },
    ],
  ])('fills the window with Close focused, and closes with %s', async (__, close) => {
    const { dialog, onClose } = await showDedupeDetails([linked('/backup/a.jpg', 1)]);
    expect(dialog).toHaveClass('MuiDialog-paperFullScreen');
    expect(within(dialog).getByRole('button', { name: 'Close' })).toHaveFocus();
    close(dialog);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('renders only the rows in view of 10,000 files', async () => {
    const files = Array.from({ length: 10_000 }, (__, index) =>
      linked(`/backup/photo-${String(index)}.jpg`, index),
    );
    const { grid } = await showDedupeDetails(files);
    const shown = gridRecords(grid).map((record) => record.Path);
    expect(shown[0]).toBe('/backup/photo-0.jpg');
    expect(shown.length).toBeGreaterThanOrEqual(VIEW_HEIGHT / ROW_HEIGHT);
    expect(shown.length).toBeLessThan((2 * VIEW_HEIGHT) / ROW_HEIGHT);
  });
});
