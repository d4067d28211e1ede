import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen, within } from '@testing-library/react';
import i18next from 'i18next';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../i18n';
import type { FailedResult } from '../records/dedupe';
import { layOutGrids, ROW_HEIGHT, VIEW_HEIGHT } from '../test/gridLayout';
import { gridHeaders, gridMenusAndFilters, gridRecords, gridRows } from '../test/gridReading';
import { expectNothingHidden, HOSTILE_NAMES, shownEscapes } from '../test/hostileNames';
import { getTheme } from '../theme/getTheme';
import DedupeFailuresDialog from './DedupeFailuresDialog';

function failed(path: string, reason: number, message: string): FailedResult {
  return {
    original: '/kept/photo.jpg',
    path,
    reason,
    reason_msg: message,
    file_extension: 'jpg',
    hash: 'a'.repeat(32),
  };
}

const FAILURES = [
  failed('/copies/b.jpg', 17, 'File: [/copies/b.jpg] has different permissions than original file'),
  failed('/copies/c.jpg', 18, 'File: [/copies/c.jpg] is in use by another program'),
  failed('/kept/photo.jpg', 1, 'File: [/kept/photo.jpg] does not exist'),
  failed('/copies/d.jpg', 99, 'something new'),
];

async function showFailures(failures: FailedResult[], language = 'en-US') {
  await i18next.changeLanguage(language);
  const theme = getTheme(language);
  const onClose = vi.fn<() => void>();
  render(
    <ThemeProvider theme={theme}>
      <DedupeFailuresDialog open failures={failures} onClose={onClose} />
    </ThemeProvider>,
  );
  const dialog = screen.getByRole('dialog');
  return { dialog, grid: within(dialog).getByRole('table'), theme, onClose };
}

describe('DedupeFailuresDialog', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  beforeEach(() => {
    layOutGrids();
  });

  it.each([
    [
      'en-US',
      'Copies Not Replaced',
      ['Path', 'Reason'],
      'Close',
      [
        'The file has other permissions than the original.',
        'Another program is using the file.',
        'The original no longer exists; its copies were left as they are.',
        'The file could not be replaced.',
      ],
    ],
    [
      'de-DE',
      'Nicht ersetzte Kopien',
      ['Pfad', 'Grund'],
      'Schließen',
      [
        'Die Datei hat andere Zugriffsrechte als das Original.',
        'Ein anderes Programm verwendet die Datei.',
        'Das Original existiert nicht mehr; seine Kopien blieben unverändert.',
        'Die Datei ließ sich nicht ersetzen.',
      ],
    ],
  ])(
    'lists each path with its reason in %s, and the back end’s message beneath',
    async (language, title, headers, close, reasons) => {
      const { dialog, grid, theme } = await showFailures(FAILURES, language);
      expect(within(dialog).getByRole('heading', { name: title })).toBeInTheDocument();
      expect(gridHeaders(grid)).toEqual(headers);
      const [pathHeader = '', reasonHeader = ''] = headers;
      expect(gridRecords(grid)).toEqual(
        FAILURES.map((failure, index) => ({
          [pathHeader]: failure.path,
          [reasonHeader]: `${reasons[index] ?? ''}${failure.reason_msg}`,
        })),
      );
      // The short reason and the message are two lines, not one run of text.
      const message = within(grid).getByText(FAILURES[0]?.reason_msg ?? '');
      expect(message).not.toHaveTextContent(reasons[0] ?? '');
      expect(within(dialog).getByRole('button', { name: close })).toHaveFocus();
      expect(gridMenusAndFilters(dialog, theme.gridLocalization)).toEqual([]);
    },
  );

  it('shows hidden characters of paths, and of the messages that quote them, as escapes', async () => {
    const { dialog, grid } = await showFailures(
      HOSTILE_NAMES.map(([raw]) =>
        failed(`/copies/${raw}`, 9, `File: [/copies/${raw}] is read-only`),
      ),
    );
    expect(gridRecords(grid)).toEqual(
      HOSTILE_NAMES.map(([, shown]) => ({
        Path: `/copies/${shown}`,
        Reason: `The file is read-only.File: [/copies/${shown}] is read-only`,
      })),
    );
    expect(shownEscapes(gridRows(grid)[0] ?? grid)).toEqual(['\\u202e', '\\u202e']);
    expectNothingHidden(dialog);
  });

  it('closes with its Close button', async () => {
    const { dialog, onClose } = await showFailures(FAILURES);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('shows a path that failed twice twice, and renders only the rows in view of 10,000', async () => {
    const many = Array.from({ length: 10_000 }, () => failed('/copies/same.jpg', 9, 'readonly'));
    const { grid } = await showFailures(many);
    const shown = gridRecords(grid);
    expect(shown[0]?.Path).toBe('/copies/same.jpg');
    expect(shown.length).toBeGreaterThanOrEqual(VIEW_HEIGHT / ROW_HEIGHT);
    expect(shown.length).toBeLessThan((2 * VIEW_HEIGHT) / ROW_HEIGHT);
  });
});
