// The copies a scan found and left out because their deletion failed before and would fail again
// while their files stay as they are: each with its kept copy (the original) and why it failed,
// in the user's language, with the message of that failure beneath it. Paths show their hidden
// characters.
import WarningAmberIcon from '@mui/icons-material/WarningAmber';
import type { DialogProps } from '@mui/material/Dialog';
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import VisibleText from '../components/VisibleText';
import type { LeftOutCopy } from '../hooks/standingFailures';
import { dedupeReasonKey } from './dedupeReasons';
import ListDialog from './ListDialog';
import ReasonCell from './ReasonCell';
import { useDetailsGridOptions } from './useDetailsGridOptions';

interface LeftOutDialogProps extends Omit<DialogProps, 'onClose' | 'children'> {
  copies: readonly LeftOutCopy[];
  onClose: () => void;
}

// Entries stored by older versions carry no reason: they get the general text.
function reasonKey(copy: LeftOutCopy): string {
  return dedupeReasonKey(copy.reason ?? -1);
}

export default function LeftOutDialog({ copies, onClose, ...dialogProps }: LeftOutDialogProps) {
  const { t } = useTranslation();
  const gridOptions = useDetailsGridOptions<LeftOutCopy>();

  const columns = useMemo<MRT_ColumnDef<LeftOutCopy>[]>(
    () => [
      {
        accessorKey: 'original',
        header: t('dialogs.left-out.original'),
        size: 260,
        muiTableBodyCellProps: { sx: { wordBreak: 'break-all', alignItems: 'flex-start' } },
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
      {
        accessorKey: 'path',
        header: t('dialogs.left-out.path'),
        size: 260,
        muiTableBodyCellProps: { sx: { wordBreak: 'break-all', alignItems: 'flex-start' } },
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
      {
        id: 'reason',
        accessorFn: (copy) => t(reasonKey(copy)),
        muiTableBodyCellProps: { sx: { alignItems: 'flex-start' } },
        header: t('dialogs.left-out.reason'),
        size: 380,
        Cell: ({ row }) => (
          <ReasonCell reason={t(reasonKey(row.original))} message={row.original.reason_msg ?? ''} />
        ),
      },
    ],
    [t],
  );

  const table = useMaterialReactTable({
    ...gridOptions,
    columns,
    data: copies as LeftOutCopy[],
    getRowId: (row, index) => `${String(index)} ${row.path}`,
    enableRowSelection: false,
  });

  return (
    <ListDialog
      {...dialogProps}
      icon={<WarningAmberIcon color="warning" />}
      title={t('dialogs.left-out.title')}
      closeLabel={t('dialogs.left-out.close')}
      note={t('dialogs.left-out.note')}
      table={table}
      onClose={onClose}
    />
  );
}
