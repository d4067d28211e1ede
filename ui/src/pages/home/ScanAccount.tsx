// Under a finished scan: what it found and did not offer, and what it could not read, each with
// one click to the list. Without them a scan that hid groups, or did not look everywhere, would
// read as complete (even as "No Duplicates" while copies are still on the drive).
import Alert from '@mui/material/Alert';
import Button from '@mui/material/Button';
import Stack from '@mui/material/Stack';
import { useModal } from 'mui-modal-provider';
import { useTranslation } from 'react-i18next';

import LeftOutDialog from '../../dialogs/LeftOutDialog';
import ScanGapsDialog from '../../dialogs/ScanGapsDialog';
import type { LeftOut } from '../../hooks/standingFailures';
import type { ScanGaps } from '../../records/scanGaps';
import { leftOutSummary } from './leftOutSummary';

interface NoticeProps {
  text: string;
  showLabel: string;
  onShow: () => void;
}

function Notice({ text, showLabel, onShow }: NoticeProps) {
  return (
    <Alert
      severity="warning"
      sx={{ alignItems: 'center' }}
      action={
        <Button color="inherit" size="small" onClick={onShow}>
          {showLabel}
        </Button>
      }
    >
      {text}
    </Alert>
  );
}

export default function ScanAccount({ leftOut, gaps }: { leftOut: LeftOut; gaps: ScanGaps }) {
  const { t } = useTranslation();
  const { showModal } = useModal();
  if (leftOut.copies.length === 0 && gaps.count === 0) return null;

  const showLeftOut = () => {
    const modal = showModal(LeftOutDialog, {
      copies: leftOut.copies,
      onClose: () => {
        modal.destroy();
      },
    });
  };
  const showGaps = () => {
    const modal = showModal(ScanGapsDialog, {
      gaps,
      onClose: () => {
        modal.destroy();
      },
    });
  };
  const summary = leftOutSummary(leftOut);
  return (
    <Stack spacing={1} sx={{ alignSelf: 'center' }}>
      {leftOut.copies.length > 0 && (
        <Notice
          text={t(summary.key, { count: summary.count })}
          showLabel={t('screens.home.left-out.show')}
          onShow={showLeftOut}
        />
      )}
      {gaps.count > 0 && (
        <Notice
          text={t('screens.home.not-read.summary', { count: gaps.count })}
          showLabel={t('screens.home.not-read.show')}
          onShow={showGaps}
        />
      )}
    </Stack>
  );
}
