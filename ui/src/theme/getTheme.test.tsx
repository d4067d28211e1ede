import { ThemeProvider } from '@mui/material/styles';
import TablePagination from '@mui/material/TablePagination';
import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { getTheme } from './getTheme';

describe('getTheme', () => {
  it.each([
    ['de-DE', 'Zeilen pro Seite:', 'Zeilen pro Seite'],
    ['de-AT', 'Zeilen pro Seite:', 'Zeilen pro Seite'],
    ['de', 'Zeilen pro Seite:', 'Zeilen pro Seite'],
    ['fr-FR', 'Rows per page:', 'Rows per page'],
    ['en-GB', 'Rows per page:', 'Rows per page'],
  ])("gives %s the kit's and the grid's own texts in its language", (language, kit, grid) => {
    const theme = getTheme(language);
    render(
      <ThemeProvider theme={theme}>
        <TablePagination
          component="div"
          count={100}
          page={0}
          rowsPerPage={10}
          onPageChange={() => undefined}
        />
      </ThemeProvider>,
    );
    expect(screen.getByText(kit)).toBeInTheDocument();
    expect(theme.gridLocalization.rowsPerPage).toBe(grid);
  });

  it('is light, in the product blue with white text on it', () => {
    const theme = getTheme('en-US');
    expect(theme.palette.mode).toBe('light');
    expect(theme.palette.primary.main).toBe('#00A4EF');
    expect(theme.palette.primary.contrastText).toBe('white');
  });

  it('lets headings grow with the window', () => {
    const heading = getTheme('en-US').typography.h4 as Record<string, unknown>;
    const byWidth = Object.keys(heading).filter((key) => key.startsWith('@media'));
    expect(byWidth.length).toBeGreaterThan(0);
  });
});
