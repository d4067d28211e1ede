// The files of one category that a deletion replaced by links to their kept copies.
import DeleteOutlineIcon from '@mui/icons-material/DeleteOutline';
import type { DialogProps } from '@mui/material/Dialog';
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import VisibleText from '../components/VisibleText';
import { formatSize } from '../format/formatSize';
import type { DeleteResult } from '../records/dedupe';
import ListDialog from './ListDialog';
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
      {
        accessorKey: 'path',
        header: t('dialogs.dedupe-details.grid.path'),
        size: 400,
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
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
    <ListDialog
      {...dialogProps}
      icon={<DeleteOutlineIcon color="primary" />}
      title={t('dialogs.dedupe-details.title')}
      closeLabel={t('dialogs.dedupe-details.close')}
      table={table}
      onClose={onClose}
    />
  );
}
