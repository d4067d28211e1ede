// After a restore that left files unrestored: how many, and one click to the list of paths and
// reasons. Their groups stay in the history and can be tried again.
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import RestoreDetailsDialog from '../../dialogs/RestoreDetailsDialog';
import type { FailedResult } from '../../records/dedupe';

export default function NotRestoredAlert({ failures }: { failures: readonly FailedResult[] }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  if (failures.length === 0) return null;
  return (
    <>
      <Alert
        severity="warning"
        sx={{ mt: 2 }}
        action={
          <Button
            color="inherit"
            size="small"
            onClick={() => {
              setOpen(true);
            }}
          >
            {t('screens.history.not-restored.show')}
          </Button>
        }
      >
        {t('screens.history.not-restored.summary', { count: failures.length })}
      </Alert>
      <RestoreDetailsDialog
        open={open}
        failures={failures}
        onClose={() => {
          setOpen(false);
        }}
      />
    </>
  );
}
