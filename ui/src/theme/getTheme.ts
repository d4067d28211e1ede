// The look of every page: light, with the product's blue, headings that grow and shrink with the
// window, and the component kit's and the data grid's own texts (pagination, "rows per page", …)
// in German whenever the page speaks German.
import { createTheme, responsiveFontSizes, type Theme } from '@mui/material/styles';
import { deDE, enUS } from '@mui/material/locale';
import type { MRT_Localization } from 'material-react-table';
import { MRT_Localization_DE } from 'material-react-table/locales/de';
import { MRT_Localization_EN } from 'material-react-table/locales/en';

// The product's own tones beside the kit's palette: they are not states like `warning` (whose
// alerts keep the kit's look), but the surfaces and marks of this program's pages.
interface Tones {
  // The count of duplicates found and a tile's sign that it holds some.
  found: string;
  // The line under a page's headline.
  subtitle: string;
  // The pages' background and the foot of a category tile.
  panel: string;
  // The thin frame around lists and grids.
  outline: string;
  // The navigation column's icons.
  navigationIcon: string;
}

// The shadows that lift the navigation column and the category tiles off the page.
interface Lifts {
  navigation: string;
  tile: string;
}

declare module '@mui/material/styles' {
  interface Theme {
    // The grid takes its texts as a table option, so the theme carries them to every grid.
    gridLocalization: MRT_Localization;
    lifts: Lifts;
  }
  interface ThemeOptions {
    gridLocalization?: MRT_Localization;
    lifts?: Lifts;
  }
  interface Palette {
    tones: Tones;
  }
  interface PaletteOptions {
    tones?: Tones;
  }
}

const PRIMARY_COLOUR = '#00A4EF';

const TONES: Tones = {
  found: '#FA9600',
  subtitle: '#4B4B4D',
  panel: '#F4F5F8',
  outline: '#E3E4E8',
  navigationIcon: '#222222',
};

const LIFTS: Lifts = {
  navigation: '10px 0 20px 0 rgba(136, 136, 136, 0.28)',
  tile: '0px 4px 8px rgba(0, 0, 0, 0.08)',
};

export function getTheme(language: string): Theme {
  const german = language.includes('de');
  const theme = createTheme(
    {
      palette: {
        mode: 'light',
        primary: { main: PRIMARY_COLOUR, contrastText: 'white' },
        tones: TONES,
      },
      typography: { fontFamily: 'Roboto, sans-serif' },
      gridLocalization: german ? MRT_Localization_DE : MRT_Localization_EN,
      lifts: LIFTS,
    },
    german ? deDE : enUS,
  );
  return responsiveFontSizes(theme);
}
