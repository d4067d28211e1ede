// The look of every page: light, with the product's blue, headings that grow and shrink with the
// window, and the component kit's and the data grid's own texts (pagination, "rows per page", …)
// in German whenever the page speaks German.
import { createTheme, responsiveFontSizes, type Theme } from '@mui/material/styles';
import { deDE, enUS } from '@mui/material/locale';
import type { MRT_Localization } from 'material-react-table';
import { MRT_Localization_DE } from 'material-react-table/locales/de';
import { MRT_Localization_EN } from 'material-react-table/locales/en';

declare module '@mui/material/styles' {
  interface Theme {
    // The grid takes its texts as a table option, so the theme carries them to every grid.
    gridLocalization: MRT_Localization;
  }
  interface ThemeOptions {
    gridLocalization?: MRT_Localization;
  }
}

export const PRIMARY_COLOUR = '#00A4EF';

export function getTheme(language: string): Theme {
  const german = language.includes('de');
  const theme = createTheme(
    {
      palette: {
        mode: 'light',
        primary: { main: PRIMARY_COLOUR, contrastText: 'white' },
      },
      typography: { fontFamily: 'Roboto, sans-serif' },
      gridLocalization: german ? MRT_Localization_DE : MRT_Localization_EN,
    },
    german ? deDE : enUS,
  );
  return responsiveFontSizes(theme);
}
