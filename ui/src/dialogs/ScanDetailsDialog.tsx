// The duplicate groups of one category after a scan. Each group is a row that opens into the
// paths of its copies; unticking a row spares its files from deletion. OK answers with the groups
// still ticked, in the order they were ticked.
import InfoOutlinedIcon from '@mui/icons-material/InfoOutlined';
import Button from '@mui/material/Button';
import Dialog, { type DialogProps } from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogContentText from '@mui/material/DialogContentText';
import DialogTitle from '@mui/material/DialogTitle';
import { useTranslation } from 'react-i18next';

import type { DuplicateGroup } from '../records/duplicateGroup';
import DetailsGrid from './DetailsGrid';
import { useScanDetailsGrid } from './useScanDetailsGrid';

interface ScanDetailsDialogProps extends Omit<DialogProps, 'onClose' | 'children'> {
  groups: DuplicateGroup[];
  onOk: (kept: DuplicateGroup[]) => void;
  onCancel: () => void;
}

export default function ScanDetailsDialog({
  groups,
  onOk,
  onCancel,
  ...dialogProps
}: ScanDetailsDialogProps) {
  const { t } = useTranslation();
  const { table, ticked } = useScanDetailsGrid(groups);

  function answerOk() {
    const byPath = new Map(groups.map((group) => [group.path, group]));
    onOk(
      ticked.flatMap((path) => {
        const group = byPath.get(path);
        return group ? [group] : [];
      }),
    );
  }

  return (
    <Dialog fullScreen {...dialogProps} onClose={onCancel}>
      <DialogTitle sx={{ display: 'flex', alignItems: 'center', gap: 1 }}>
        <InfoOutlinedIcon color="primary" />
        {t('dialogs.scan-details.title')}
      </DialogTitle>
      <DialogContent sx={{ display: 'flex', flexDirection: 'column', minHeight: 0 }}>
        <DialogContentText sx={{ mb: 2 }}>
          {t('dialogs.scan-details.description')}
        </DialogContentText>
        <DetailsGrid table={table} />
      </DialogContent>
      <DialogActions sx={{ px: 3 }}>
        <Button autoFocus onClick={onCancel}>
          {t('cancel')}
        </Button>
        <Button variant="contained" onClick={answerOk}>
          {t('dialogs.scan-details.ok')}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
