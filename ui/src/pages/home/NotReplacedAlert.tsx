// After a deletion that left copies as they were: how many, and one click to the list of paths
// and reasons.
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import { useModal } from 'mui-modal-provider';
import { useTranslation } from 'react-i18next';

import DedupeFailuresDialog from '../../dialogs/DedupeFailuresDialog';
import type { FailedResult } from '../../records/dedupe';

export default function NotReplacedAlert({ failures }: { failures: readonly FailedResult[] }) {
  const { t } = useTranslation();
  const { showModal } = useModal();
  if (failures.length === 0) return null;
  const show = () => {
    const modal = showModal(DedupeFailuresDialog, {
      failures,
      onClose: () => {
        modal.destroy();
      },
    });
  };
  return (
    <Alert
      severity="warning"
      sx={{ alignSelf: 'center', alignItems: 'center' }}
      action={
        <Button color="inherit" size="small" onClick={show}>
          {t('screens.home.not-replaced.show')}
        </Button>
      }
    >
      {t('screens.home.not-replaced.summary', { count: failures.length })}
    </Alert>
  );
}
