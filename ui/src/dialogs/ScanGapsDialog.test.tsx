import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import type { ScanGap, ScanGaps } from '../records/scanGaps';
import { layOutGrids } from '../test/gridLayout';
import { gridHeaders, gridMenusAndFilters, gridRecords } from '../test/gridReading';
import { expectNothingHidden, HOSTILE_NAMES } from '../test/hostileNames';
import { getTheme } from '../theme/getTheme';
import ScanGapsDialog from './ScanGapsDialog';

const DENIED = 'Permission denied (os error 13)';
const ENTRIES: ScanGap[] = [
  { path: '/data/bad\\xff name.bin', kind: 'name', message: '' },
  { path: '/data/closed', kind: 'folder', message: DENIED },
  { path: '/data/deep/…/folder', kind: 'too-long', message: 'File name too long (os error 36)' },
  { path: '/data/link', kind: 'link', message: 'Invalid argument (os error 22)' },
  { path: '/data/listed-only/a.bin', kind: 'file', message: DENIED },
  { path: '/data/newer', kind: 'something-new', message: 'a newer back end' },
];

async function showGaps(gaps: ScanGaps, language = 'en-US') {
  await i18next.changeLanguage(language);
  const theme = getTheme(language);
  const onClose = vi.fn<() => void>();
  render(
    <ThemeProvider theme={theme}>
      <ScanGapsDialog open gaps={gaps} onClose={onClose} />
    </ThemeProvider>,
  );
  const dialog = screen.getByRole('dialog');
  return { dialog, grid: within(dialog).getByRole('table'), theme, onClose };
}

describe('ScanGapsDialog', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    layOutGrids();
  });

  it.each([
    [
      'en-US',
      'Folders and Files Not Read',
      ['Path', 'Reason'],
      'Close',
      [
        'The name is not valid UTF-8; the entry was passed over.',
        'The folder could not be opened or listed; nothing in it was scanned.',
        'The path is longer than the system accepts.',
        'The symbolic link could not be read.',
        'The file could not be read.',
        'The entry could not be read.',
      ],
    ],
    [
      'de-DE',
      'Nicht gelesene Ordner und Dateien',
      ['Pfad', 'Grund'],
      'Schließen',
      [
        'Der Name ist kein gültiges UTF-8; der Eintrag wurde übergangen.',
        'Der Ordner ließ sich nicht öffnen oder auflisten; nichts darin wurde durchsucht.',
        'Der Pfad ist länger, als das System zulässt.',
        'Die symbolische Verknüpfung ließ sich nicht lesen.',
        'Die Datei ließ sich nicht lesen.',
        'Der Eintrag ließ sich nicht lesen.',
      ],
    ],
  ])(
    'lists each path with why in %s, and the system’s message beneath',
    async (language, title, headers, close, reasons) => {
      const { dialog, grid, theme } = await showGaps(
        { count: ENTRIES.length, entries: ENTRIES },
        language,
      );
      expect(within(dialog).getByRole('heading', { name: title })).toBeInTheDocument();
      expect(gridHeaders(grid)).toEqual(headers);
      const [pathHeader = '', reasonHeader = ''] = headers;
      expect(gridRecords(grid)).toEqual(
        ENTRIES.map((gap, index) => ({
          [pathHeader]: gap.path,
          [reasonHeader]: `${reasons[index] ?? ''}${gap.message}`,
        })),
      );
      // Every entry is shown: no note that some are missing.
      expect(within(dialog).queryByTestId('list-note')).not.toBeInTheDocument();
      expect(within(dialog).getByRole('button', { name: close })).toHaveFocus();
      expect(gridMenusAndFilters(dialog, theme.gridLocalization)).toEqual([]);
    },
  );

  it.each([
    ['en-US', 'The first 6 of 1,234 are shown; the log names them all.'],
    ['de-DE', 'Die ersten 6 von 1.234 werden gezeigt; das Protokoll nennt alle.'],
  ])('in %s, says when the back end sent only the first of them', async (language, note) => {
    const { dialog } = await showGaps({ count: 1234, entries: ENTRIES }, language);
    expect(within(dialog).getByTestId('list-note')).toHaveTextContent(note);
  });

  it('shows hidden characters of paths and messages as escapes', async () => {
    const { dialog } = await showGaps({
      count: HOSTILE_NAMES.length,
      entries: HOSTILE_NAMES.map(([raw]) => ({
        path: `/data/${raw}`,
        kind: 'file',
        message: `could not read ${raw}`,
      })),
    });
    expectNothingHidden(dialog);
  });

  it('closes with its Close button', async () => {
    const { dialog, onClose } = await showGaps({ count: 1, entries: ENTRIES.slice(0, 1) });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
