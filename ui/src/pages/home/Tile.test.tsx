import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen } from '@testing-library/react';
import i18next from 'i18next';
import ModalProvider from 'mui-modal-provider';
import { beforeAll, describe, expect, it, vi } from 'vitest';

import { registerTexts } from '../../i18n';
import type { DedupeFileGroup } from '../../records/dedupe';
import { duplicateGroup } from '../../test/scanFixtures';
import { getTheme } from '../../theme/getTheme';
import Tile, { type TileLook } from './Tile';
import { TILES } from './tiles';

vi.mock('../../dialogs/ScanDetailsDialog', () => ({
  default: ({ open }: { open: boolean }) => (open ? <p>scan details</p> : null),
}));
vi.mock('../../dialogs/DedupeDetailsDialog', () => ({
  default: ({ open }: { open: boolean }) => (open ? <p>linked files</p> : null),
}));

const IMAGES = TILES.find((tile) => tile.category === 'images') ?? TILES[0];

function linkedGroup(path: string, copies: number): DedupeFileGroup {
  return {
    extension: 'jpg',
    original: path,
    linked: Array.from({ length: copies }, (_, i) => ({
      original: path,
      path: `${path}.${String(i)}`,
      date: '2026-12-14 20:00:00',
      file_extension: 'jpg',
      file_size: 1_500_000,
    })),
    errors: [],
    file_size: 1_500_000,
    space_saved: copies * 1_500_000,
    hash: path.padEnd(32, '0'),
  };
}

function show(look: TileLook) {
  if (!IMAGES) throw new Error('no images tile');
  render(
    <ThemeProvider theme={getTheme('en-US')}>
      <ModalProvider>
        <Tile tile={IMAGES} look={look} />
      </ModalProvider>
    </ThemeProvider>,
  );
  return screen.getByText(i18next.t(IMAGES.titleKey)).closest('button');
}

const keep = () => undefined;

describe('a category tile', () => {
  beforeAll(async () => {
    await registerTexts();
  });

  // What the foot says (in both languages), its number in the product's colour, and whether the
  // tile opens a list.
  it.each<[string, string, TileLook, string | null, string | null, string | null]>([
    ['en-US', 'before a scan', { kind: 'idle' }, null, null, null],
    ['en-US', 'while working', { kind: 'busy' }, 'Search in progress', null, null],
    [
      'en-US',
      'after a scan',
      {
        kind: 'scanned',
        groups: [
          duplicateGroup('/a.jpg', { copies: 2, fileSize: 1_500_000 }),
          duplicateGroup('/b.jpg', { fileSize: 1_500_000 }),
        ],
        onKeep: keep,
      },
      '3 files4.5 MB reclaimable',
      '3',
      'scan details',
    ],
    [
      'de-DE',
      'after a scan',
      {
        kind: 'scanned',
        groups: [duplicateGroup('/a.jpg', { copies: 2, fileSize: 1_500_000 })],
        onKeep: keep,
      },
      '2 Dateien3 MB Speicherplatz',
      '2',
      'scan details',
    ],
    [
      'en-US',
      'after a scan that found none of its kind',
      { kind: 'scanned', groups: [], onKeep: keep },
      '0 files0 B reclaimable',
      '0',
      null,
    ],
    [
      'en-US',
      'after a deletion',
      { kind: 'deduped', groups: [linkedGroup('/a', 1), linkedGroup('/b', 2)] },
      '3 files deleted4.5 MB reclaimed',
      '3',
      'linked files',
    ],
    [
      'de-DE',
      'after a deletion',
      { kind: 'deduped', groups: [linkedGroup('/a', 1)] },
      '1 Dateien gelöscht1.5 MB zurückgewonnen',
      '1',
      'linked files',
    ],
    [
      'en-US',
      'after a deletion that linked none',
      { kind: 'deduped', groups: [] },
      '0 files deleted0 B reclaimed',
      '0',
      null,
    ],
  ])('in %s, %s', async (language, _case, look, foot, count, opens) => {
    await i18next.changeLanguage(language);
    const tile = show(look);
    const footer = screen.queryByTestId('tile-footer');
    if (foot === null) {
      expect(footer).not.toBeInTheDocument();
    } else {
      expect(footer).toHaveTextContent(foot);
    }
    if (count !== null) {
      const number = footer?.querySelector('p > span');
      expect(number).toHaveTextContent(new RegExp(`^${count}$`));
      expect(number).toHaveStyle({ color: 'rgb(0, 164, 239)' });
    }
    if (opens === null) {
      expect(tile).toBeDisabled();
    } else {
      expect(tile).toBeEnabled();
      fireEvent.click(tile as HTMLElement);
      expect(await screen.findByText(opens)).toBeInTheDocument();
    }
  });
});
