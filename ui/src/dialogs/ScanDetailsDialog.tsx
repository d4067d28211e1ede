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
import { useMaterialReactTable, type MRT_ColumnDef } from 'material-react-table';
import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';

import CustomDetailPanelToggle from '../components/CustomDetailPanelToggle';
import VisibleText from '../components/VisibleText';
import { formatSize } from '../format/formatSize';
import type { DuplicateGroup } from '../records/duplicateGroup';
import DuplicateGroupFiles from './DuplicateGroupFiles';
import DetailsGrid from './DetailsGrid';
import { useDetailsGridOptions } from './useDetailsGridOptions';
import { useTickedRows } from './useTickedRows';

interface ScanDetailsDialogProps extends Omit<DialogProps, 'onClose' | 'children'> {
  groups: DuplicateGroup[];
  onOk: (kept: DuplicateGroup[]) => void;
  onCancel: () => void;
}

// The space all copies take, the kept one included. A record without the kept copy's size counts
// the duplicates alone.
function spaceTaken(group: DuplicateGroup): number {
  return group.duplicates_size + (Number.isFinite(group.file_size) ? group.file_size : 0);
}

export default function ScanDetailsDialog({
  groups,
  onOk,
  onCancel,
  ...dialogProps
}: ScanDetailsDialogProps) {
  const { t } = useTranslation();
  const gridOptions = useDetailsGridOptions<DuplicateGroup>();
  const { ticked, rowSelection, onRowSelectionChange } = useTickedRows(() =>
    groups.map((group) => group.path),
  );

  const columns = useMemo<MRT_ColumnDef<DuplicateGroup>[]>(
    () => [
      {
        accessorKey: 'name',
        header: t('dialogs.scan-details.grid.file'),
        size: 300,
        Cell: ({ cell }) => <VisibleText text={cell.getValue<string>()} />,
      },
      {
        id: 'files',
        accessorFn: (group) => group.files.length + 1,
        header: t('dialogs.scan-details.grid.files'),
        size: 120,
        grow: false,
      },
      {
        id: 'duplicates_size',
        accessorFn: spaceTaken,
        header: t('dialogs.scan-details.grid.size'),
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
    data: groups,
    getRowId: (row) => row.path,
    enableRowSelection: true,
    state: { rowSelection },
    onRowSelectionChange,
    renderDetailPanel: ({ row }) => <DuplicateGroupFiles group={row.original} />,
    enableExpandAll: false,
    positionExpandColumn: 'last',
    displayColumnDefOptions: {
      'mrt-row-expand': {
        header: t('dialogs.scan-details.grid.details'),
        size: 120,
        grow: false,
        Cell: ({ row, table }) => <CustomDetailPanelToggle row={row} table={table} />,
      },
    },
  });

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
