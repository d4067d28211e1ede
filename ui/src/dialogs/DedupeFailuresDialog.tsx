// The copies a deletion could not replace: each path with why, in the user's language, and the
// back end's own message (with the system's cause) beneath it, so the user can see what to fix.
// A failure of a kept copy stands for its whole group and shows the kept copy's path. Paths,
// and the back end's messages that quote them, show their hidden characters.
import WarningAmberIcon from '@mui/icons-material/WarningAmber';
import type { DialogProps } from '@mui/material/Dialog';
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import VisibleText from '../components/VisibleText';
import type { FailedResult } from '../records/dedupe';
import { dedupeReasonKey } from './dedupeReasons';
import ListDialog from './ListDialog';
import ReasonCell from './ReasonCell';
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
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
      {
        id: 'reason',
        accessorFn: (failure) => t(dedupeReasonKey(failure.reason)),
        header: t('dialogs.dedupe-failures.reason'),
        size: 400,
        Cell: ({ row }) => (
          <ReasonCell
            reason={t(dedupeReasonKey(row.original.reason))}
            message={row.original.reason_msg}
          />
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
    <ListDialog
      {...dialogProps}
      icon={<WarningAmberIcon color="warning" />}
      title={t('dialogs.dedupe-failures.title')}
      closeLabel={t('dialogs.dedupe-failures.close')}
      table={table}
      onClose={onClose}
    />
  );
}
