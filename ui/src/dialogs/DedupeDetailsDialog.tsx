// The files of one category that a deletion replaced by links to their kept copies.
import DeleteOutlineIcon from '@mui/icons-material/DeleteOutline';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import Dialog, { type DialogProps } from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import { formatSize } from '../format/formatSize';
import type { DeleteResult } from '../records/dedupe';
import DetailsGrid from './DetailsGrid';
import { useDetailsGridOptions } from './useDetailsGridOptions';

interface DedupeDetailsDialogProps extends Omit<DialogProps, 'onClose' | 'children'> {
  files: DeleteResult[];
  onClose: () => void;
}

export default function DedupeDetailsDialog({
  files,
  onClose,
  ...dialogProps
}: DedupeDetailsDialogProps) {
  const { t } = useTranslation();
  const gridOptions = useDetailsGridOptions<DeleteResult>();

  const columns = useMemo<MRT_ColumnDef<DeleteResult>[]>(
    () => [
      { accessorKey: 'path', header: t('dialogs.dedupe-details.grid.path'), size: 400 },
      {
        accessorKey: 'file_size',
        header: t('dialogs.dedupe-details.grid.size'),
        size: 140,
        grow: false,
        Cell: ({ cell }) => formatSize(cell.getValue<number>()),
      },
    ],
    [t],
  );

  const table = useMaterialReactTable({
    ...gridOptions,
    columns,
    data: files,
    getRowId: (row) => row.path,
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
        <DeleteOutlineIcon color="primary" />
        {t('dialogs.dedupe-details.title')}
      </DialogTitle>
      <DialogContent sx={{ display: 'flex', flexDirection: 'column', minHeight: 0 }}>
        <Card sx={{ flex: '1 1 0', minHeight: 0, display: 'flex', flexDirection: 'column' }}>
          <DetailsGrid table={table} />
        </Card>
      </DialogContent>
      <DialogActions sx={{ px: 3 }}>
        <Button autoFocus variant="contained" onClick={onClose}>
          {t('dialogs.dedupe-details.close')}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
