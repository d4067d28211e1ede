// Everything every page stands in, outermost first.
import Box from '@mui/material/Box';
import CircularProgress from '@mui/material/CircularProgress';
import CssBaseline from '@mui/material/CssBaseline';
import { ThemeProvider } from '@mui/material/styles';
import ModalProvider from 'mui-modal-provider';
import { Suspense, useMemo } from 'react';
import { ErrorBoundary } from 'react-error-boundary';
import { useTranslation } from 'react-i18next';
import { BrowserRouter } from 'react-router-dom';

import App from './App';
import AtomPreloader from './AtomPreloader';
import ErrorScreen from './components/ErrorScreen';
import { startAgain } from './navigation/startAgain';
import { getTheme } from './theme/getTheme';

function Loading() {
  return (
    <Box sx={{ display: 'flex', alignItems: 'center', justifyContent: 'center', height: '100vh' }}>
      <CircularProgress />
    </Box>
  );
}

export default function Main() {
  const { i18n } = useTranslation();
  const theme = useMemo(() => getTheme(i18n.language), [i18n.language]);
  return (
    <>
      <CssBaseline />
      <ThemeProvider theme={theme}>
        <BrowserRouter>
          <ModalProvider>
            <ErrorBoundary FallbackComponent={ErrorScreen} onReset={startAgain}>
              <Suspense fallback={<Loading />}>
                <AtomPreloader />
                <App />
              </Suspense>
            </ErrorBoundary>
          </ModalProvider>
        </BrowserRouter>
      </ThemeProvider>
    </>
  );
}
