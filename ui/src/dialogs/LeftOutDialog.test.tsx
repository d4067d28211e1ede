import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { LeftOutCopy } from '../hooks/standingFailures';
import { registerTexts } from '../i18n';
import { layOutGrids } from '../test/gridLayout';
import { gridHeaders, gridRecords } from '../test/gridReading';
import { expectNothingHidden, HOSTILE_NAMES } from '../test/hostileNames';
import { getTheme } from '../theme/getTheme';
import LeftOutDialog from './LeftOutDialog';

const COPIES: LeftOutCopy[] = [
  {
    original: '/photos/a.jpg',
    path: '/backup/a.jpg',
    reason: 7,
    reason_msg: 'File: [/backup/a.jpg] belongs to another user',
  },
  {
    original: '/photos/a.jpg',
    path: '/old/a.jpg',
    reason: 9,
    reason_msg: 'File: [/old/a.jpg] is read-only',
  },
  // Remembered by an older version, which kept no reason.
  { original: '/music/b.mp3', path: '/music/copy of b.mp3' },
];

async function showCopies(copies: LeftOutCopy[], language = 'en-US') {
  await i18next.changeLanguage(language);
  const onClose = vi.fn<() => void>();
  render(
    <ThemeProvider theme={getTheme(language)}>
      <LeftOutDialog open copies={copies} onClose={onClose} />
    </ThemeProvider>,
  );
  const dialog = screen.getByRole('dialog');
  return { dialog, grid: within(dialog).getByRole('table'), onClose };
}

describe('LeftOutDialog', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    layOutGrids();
  });

  it.each([
    [
      'en-US',
      'Copies Left Out',
      ['Original', 'Copy', 'Reason'],
      'once the files change, the copies are offered again',
      [
        'The file belongs to another user than the original.',
        'The file is read-only.',
        'The file could not be replaced.',
      ],
    ],
    [
      'de-DE',
      'Ausgelassene Kopien',
      ['Original', 'Kopie', 'Grund'],
      'ändern sich die Dateien, werden die Kopien wieder angeboten',
      [
        'Die Datei gehört einem anderen Benutzer als das Original.',
        'Die Datei ist schreibgeschützt.',
        'Die Datei ließ sich nicht ersetzen.',
      ],
    ],
  ])(
    'lists each copy with its original and why in %s',
    async (language, title, headers, note, reasons) => {
      const { dialog, grid } = await showCopies(COPIES, language);
      expect(within(dialog).getByRole('heading', { name: title })).toBeInTheDocument();
      expect(within(dialog).getByTestId('list-note')).toHaveTextContent(note);
      expect(gridHeaders(grid)).toEqual(headers);
      const [original = '', copy = '', reason = ''] = headers;
      expect(gridRecords(grid)).toEqual(
        COPIES.map((left, index) => ({
          [original]: left.original,
          [copy]: left.path,
          [reason]: `${reasons[index] ?? ''}${left.reason_msg ?? ''}`,
        })),
      );
    },
  );

  it('shows hidden characters of paths as escapes, and closes with its button', async () => {
    const { dialog, onClose } = await showCopies(
      HOSTILE_NAMES.map(([raw]) => ({ original: `/kept/${raw}`, path: `/copies/${raw}` })),
    );
    expectNothingHidden(dialog);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
