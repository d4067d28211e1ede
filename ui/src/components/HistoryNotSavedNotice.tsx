// Tells the user while the history of runs could not be saved (a full disk or a read-only data
// folder): the page keeps trying, and goes quiet again once the history is saved. The promise in
// the text holds because the back end keeps its own record of every run the page has not yet
// reported stored, and adds it to the history at the next start.
import Alert from '@mui/material/Alert';
import Snackbar from '@mui/material/Snackbar';
import { useTranslation } from 'react-i18next';

import { useWriteFailure } from '../hooks/useWriteFailure';

export default function HistoryNotSavedNotice() {
  const { t } = useTranslation();
  const reason = useWriteFailure('dedupe_results');
  return (
    <Snackbar
      open={reason !== undefined}
      anchorOrigin={{ vertical: 'bottom', horizontal: 'center' }}
    >
      <Alert severity="error" variant="filled" sx={{ maxWidth: 600 }}>
        {t('notices.history-not-saved', { reason: reason ?? '' })}
      </Alert>
    </Snackbar>
  );
}
