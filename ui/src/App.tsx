// The page's content below the providers: the window-wide error reporting, the welcome dialog,
// the notices that concern every page, and the routes.
import { useAtomValue, useSetAtom } from 'jotai';
import { useModal } from 'mui-modal-provider';
import { useEffect } from 'react';
import { useErrorBoundary } from 'react-error-boundary';
import { Route, Routes } from 'react-router-dom';

import { showIntroAtom } from './atoms';
import CloseNotice from './components/CloseNotice';
import HistoryNotSavedNotice from './components/HistoryNotSavedNotice';
import IntroDialog from './dialogs/IntroDialog';
import MainLayout from './layout/MainLayout';
import { Log } from './log/log';
import ErrorPage from './pages/ErrorPage';
import HelpPage from './pages/HelpPage';
import HistoryPage from './pages/HistoryPage';
import HomePage from './pages/HomePage';

function uncaughtErrorText(event: ErrorEvent): string {
  return `Unhandled Exception: ${event.message} at ${event.filename}:${String(event.lineno)}:${String(event.colno)}, ${String(event.error)}`;
}

// The closing brace is doubled on purpose: the log has always written it so, and anyone
// searching the logs of earlier versions looks for it.
function unhandledRejectionText(reason: Error): string {
  return `Unhandled Exception: ${reason.message} at ${reason.stack ?? ''}, ${String(reason)}}`;
}

// Errors that escape React (event handlers, timers, promises) reach the log and the error screen
// too. A rejection that is not an error object (a failed command's text) is only silenced: the
// code that sent the command has dealt with it or logged it.
function useWindowErrorHandlers() {
  const { showBoundary } = useErrorBoundary();
  useEffect(() => {
    const onError = (event: ErrorEvent) => {
      void Log.error(uncaughtErrorText(event));
      if (event.error instanceof Error) showBoundary(event.error);
    };
    const onRejection = (event: PromiseRejectionEvent) => {
      event.preventDefault();
      const reason: unknown = event.reason;
      if (reason instanceof Error) {
        void Log.error(unhandledRejectionText(reason));
        showBoundary(reason);
      }
    };
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, [showBoundary]);
}

function useIntroDialog() {
  const showIntro = useAtomValue(showIntroAtom);
  const setShowIntro = useSetAtom(showIntroAtom);
  const { showModal } = useModal();
  useEffect(() => {
    if (!showIntro) return;
    const modal = showModal(IntroDialog, {
      onOk: (showAgain: boolean) => {
        modal.destroy();
        void setShowIntro(showAgain);
      },
    });
    return () => {
      modal.destroy();
    };
  }, [showIntro, setShowIntro, showModal]);
}

export default function App() {
  useWindowErrorHandlers();
  useIntroDialog();
  return (
    <>
      <CloseNotice />
      <HistoryNotSavedNotice />
      <Routes>
        <Route path="/" element={<MainLayout />}>
          <Route index element={<HomePage />} />
          <Route path="history" element={<HistoryPage />} />
          <Route path="help" element={<HelpPage />} />
          <Route path="error" element={<ErrorPage />} />
        </Route>
      </Routes>
    </>
  );
}
