import { ThemeProvider } from '@mui/material/styles';
import { render } from '@testing-library/react';
import i18next from 'i18next';
import type { MRT_TableInstance } from 'material-react-table';
import { beforeAll, describe, expect, it } from 'vitest';

import { registerTexts } from '../i18n';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { layOutGrids, ROW_HEIGHT, VIEW_HEIGHT } from '../test/gridLayout';
import { gridRows } from '../test/gridReading';
import { getTheme } from '../theme/getTheme';
import DetailsGrid from './DetailsGrid';
import { useScanDetailsGrid } from './useScanDetailsGrid';

function groupsOf(count: number): DuplicateGroup[] {
  return Array.from({ length: count }, (__, index) => ({
    name: `photo-${String(index)}.jpg`,
    extension: 'jpg',
    path: `/kept/photo-${String(index)}.jpg`,
    files: [`/backup/photo-${String(index)}.jpg`],
    file_size: 1000,
    duplicates_size: 1000,
    group_size: 2000,
    hash: `hash ${String(index)}`,
  }));
}

function ScanGrid({
  groups,
  onTable,
}: {
  groups: DuplicateGroup[];
  onTable: (table: MRT_TableInstance<DuplicateGroup>) => void;
}) {
  const { table } = useScanDetailsGrid(groups);
  onTable(table);
  return <DetailsGrid table={table} />;
}

// A row that carries the grid library's methods itself, or holds such a row: one made in full.
function madeInFull(row: object): boolean {
  return ['getIsSelected', 'full'].some((key) => Object.prototype.hasOwnProperty.call(row, key));
}

describe('useScanDetailsGrid', () => {
  beforeAll(async () => {
    await registerTexts();
    await i18next.changeLanguage('en-US');
  });

  // Making every row of a long list in full is most of what opening the dialog costs.
  it.each([100, 10_000])('makes in full only the rows in view of %i groups', (count) => {
    layOutGrids();
    let table: MRT_TableInstance<DuplicateGroup> | undefined;
    const { container } = render(
      <ThemeProvider theme={getTheme('en-US')}>
        <ScanGrid
          groups={groupsOf(count)}
          onTable={(shown) => {
            table = shown;
          }}
        />
      </ThemeProvider>,
    );
    const rows = table?.getCoreRowModel().flatRows ?? [];
    expect(rows).toHaveLength(count);
    // The grid's first render is sized to the window, before its own box is in the page.
    const inView = VIEW_HEIGHT / ROW_HEIGHT;
    expect(gridRows(container).length).toBeGreaterThanOrEqual(inView);
    expect(rows.filter(madeInFull).length).toBeLessThan(2 * inView);
  });
});
