// The folders and files a scan could not read: each path with why, in the user's language, and
// the system's message beneath it. The back end sends the first few hundred by path; when there
// were more, the dialog says how many it shows and that the log names them all.
import FolderOffIcon from '@mui/icons-material/FolderOff';
import type { DialogProps } from '@mui/material/Dialog';
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import VisibleText from '../components/VisibleText';
import type { ScanGap, ScanGaps } from '../records/scanGaps';
import ListDialog from './ListDialog';
import ReasonCell from './ReasonCell';
import { scanGapReasonKey } from './scanGapReasons';
import { useDetailsGridOptions } from './useDetailsGridOptions';

interface ScanGapsDialogProps extends Omit<DialogProps, 'onClose' | 'children'> {
  gaps: ScanGaps;
  onClose: () => void;
}

export default function ScanGapsDialog({ gaps, onClose, ...dialogProps }: ScanGapsDialogProps) {
  const { t } = useTranslation();
  const gridOptions = useDetailsGridOptions<ScanGap>();

  const columns = useMemo<MRT_ColumnDef<ScanGap>[]>(
    () => [
      {
        accessorKey: 'path',
        header: t('dialogs.scan-gaps.path'),
        size: 400,
        // A path too long for the system fills many lines: each cell starts at the row's top, so
        // the reason stands beside the path's beginning.
        muiTableBodyCellProps: { sx: { wordBreak: 'break-all', alignItems: 'flex-start' } },
        // Visible text already; shown so all the same, should anything hidden have slipped by.
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
      {
        id: 'reason',
        accessorFn: (gap) => t(scanGapReasonKey(gap.kind)),
        muiTableBodyCellProps: { sx: { alignItems: 'flex-start' } },
        header: t('dialogs.scan-gaps.reason'),
        size: 400,
        Cell: ({ row }) => (
          <ReasonCell
            reason={t(scanGapReasonKey(row.original.kind))}
            message={row.original.message}
          />
        ),
      },
    ],
    [t],
  );

  const table = useMaterialReactTable({
    ...gridOptions,
    columns,
    data: gaps.entries,
    getRowId: (row, index) => `${String(index)} ${row.path}`,
    enableRowSelection: false,
  });

  const note =
    gaps.count > gaps.entries.length
      ? t('dialogs.scan-gaps.first-shown', { shown: gaps.entries.length, count: gaps.count })
      : undefined;
  return (
    <ListDialog
      {...dialogProps}
      icon={<FolderOffIcon color="warning" />}
      title={t('dialogs.scan-gaps.title')}
      closeLabel={t('dialogs.scan-gaps.close')}
      note={note}
      table={table}
      onClose={onClose}
    />
  );
}
