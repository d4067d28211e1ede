// The copies a deletion could not replace: each path with why, in the user's language, and the
// back end's own message (with the system's cause) beneath it, so the user can see what to fix.
// A failure of a kept copy stands for its whole group and shows the kept copy's path.
import WarningAmberIcon from '@mui/icons-material/WarningAmber';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import Dialog, { type DialogProps } from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Typography from '@mui/material/Typography';
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import type { FailedResult } from '../records/dedupe';
import { deletionReasonKey } from './deletionReasons';
import DetailsGrid from './DetailsGrid';
import { useDetailsGridOptions } from './useDetailsGridOptions';

interface DedupeFailuresDialogProps extends Omit<DialogProps, 'onClose' | 'children'> {
  failures: readonly FailedResult[];
  onClose: () => void;
}

export default function DedupeFailuresDialog({
  failures,
  onClose,
  ...dialogProps
}: DedupeFailuresDialogProps) {
  const { t } = useTranslation();
  const gridOptions = useDetailsGridOptions<FailedResult>();

  const columns = useMemo<MRT_ColumnDef<FailedResult>[]>(
    () => [
      {
        accessorKey: 'path',
        header: t('dialogs.dedupe-failures.path'),
        size: 400,
        muiTableBodyCellProps: { sx: { wordBreak: 'break-all' } },
      },
      {
        id: 'reason',
        accessorFn: (failure) => t(deletionReasonKey(failure.reason)),
        header: t('dialogs.dedupe-failures.reason'),
        size: 400,
        Cell: ({ row }) => (
          <div>
            <Typography variant="body2">{t(deletionReasonKey(row.original.reason))}</Typography>
            <Typography variant="caption" color="text.secondary" sx={{ wordBreak: 'break-word' }}>
              {row.original.reason_msg}
            </Typography>
          </div>
        ),
      },
    ],
    [t],
  );

  const table = useMaterialReactTable({
    ...gridOptions,
    columns,
    data: failures as FailedResult[],
    // One path can fail in two groups (as a copy and as a kept copy).
    getRowId: (row, index) => `${String(index)} ${row.path}`,
    enableRowSelection: false,
  });

  return (
    <Dialog
      fullScreen
      {...dialogProps}
      onClose={() => {
        onClose();
      }}
    >
      <DialogTitle sx={{ display: 'flex', alignItems: 'center', gap: 1 }}>
        <WarningAmberIcon color="warning" />
        {t('dialogs.dedupe-failures.title')}
      </DialogTitle>
      <DialogContent sx={{ display: 'flex', flexDirection: 'column', minHeight: 0 }}>
        <Card sx={{ flex: '1 1 0', minHeight: 0, display: 'flex', flexDirection: 'column' }}>
          <DetailsGrid table={table} />
        </Card>
      </DialogContent>
      <DialogActions sx={{ px: 3 }}>
        <Button autoFocus variant="contained" onClick={onClose}>
          {t('dialogs.dedupe-failures.close')}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
