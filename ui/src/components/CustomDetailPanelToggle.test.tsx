import { ThemeProvider } from '@mui/material/styles';
import { fireEvent, render, screen, within } from '@testing-library/react';
import {
  MaterialReactTable,
  useMaterialReactTable,
  type MRT_ColumnDef,
} from 'material-react-table';
import { describe, expect, it } from 'vitest';

import { getTheme } from '../theme/getTheme';
import CustomDetailPanelToggle from './CustomDetailPanelToggle';

interface Note {
  title: string;
  lines: string[];
}

const columns: MRT_ColumnDef<Note>[] = [{ accessorKey: 'title', header: 'Title' }];

// A grid whose rows open into their lines; a row without lines has nothing to show.
function NotesGrid({ notes }: { notes: Note[] }) {
  const table = useMaterialReactTable({
    columns,
    data: notes,
    getRowId: (note) => note.title,
    renderDetailPanel: ({ row }) =>
      row.original.lines.length > 0 ? <p>{row.original.lines.join(' / ')}</p> : null,
    displayColumnDefOptions: {
      'mrt-row-expand': {
        Cell: ({ row, table }) => <CustomDetailPanelToggle row={row} table={table} />,
      },
    },
  });
  return <MaterialReactTable table={table} />;
}

function renderNotes(notes: Note[]) {
  const theme = getTheme('en-US');
  render(
    <ThemeProvider theme={theme}>
      <NotesGrid notes={notes} />
    </ThemeProvider>,
  );
  return theme;
}

function toggleOf(title: string): HTMLElement {
  const row = screen.getByRole('cell', { name: title }).closest('tr');
  if (!row) throw new Error(`no row for ${title}`);
  return within(row).getByRole('button');
}

function chevronOf(toggle: HTMLElement): Element {
  const chevron = toggle.querySelector('svg');
  if (!chevron) throw new Error('the toggle shows no chevron');
  return chevron;
}

describe('CustomDetailPanelToggle', () => {
  it('opens and closes the panel of its row, turning its chevron while open', () => {
    const theme = renderNotes([{ title: 'shopping', lines: ['milk', 'bread'] }]);
    const toggle = toggleOf('shopping');
    expect(toggle).toHaveAccessibleName('Open');
    expect(toggle).toBeEnabled();
    expect(chevronOf(toggle)).toHaveStyle({ transform: 'rotateZ(0deg)' });
    expect(screen.queryByText('milk / bread')).not.toBeInTheDocument();

    fireEvent.click(toggle);
    expect(toggle).toHaveAccessibleName('Close');
    expect(chevronOf(toggle)).toHaveStyle({ transform: 'rotateZ(180deg)' });
    expect(getComputedStyle(chevronOf(toggle)).transition).toContain(
      `${String(theme.transitions.duration.shortest)}ms`,
    );
    expect(screen.getByText('milk / bread')).toBeInTheDocument();

    fireEvent.click(toggle);
    expect(toggle).toHaveAccessibleName('Open');
    expect(chevronOf(toggle)).toHaveStyle({ transform: 'rotateZ(0deg)' });
  });

  it('is disabled on a row with nothing to show, and only there', () => {
    renderNotes([
      { title: 'empty', lines: [] },
      { title: 'full', lines: ['one'] },
    ]);
    expect(toggleOf('empty')).toBeDisabled();
    expect(toggleOf('empty')).toHaveAccessibleName('Open');
    expect(toggleOf('full')).toBeEnabled();
  });
});
