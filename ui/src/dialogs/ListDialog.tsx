// The frame of a full-screen dialog that only shows a list (a details grid) and closes: its icon
// and title, the grid on a card, and one button that closes it.
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import Dialog, { type DialogProps } from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogContentText from '@mui/material/DialogContentText';
import DialogTitle from '@mui/material/DialogTitle';
import type { MRT_RowData, MRT_TableInstance } from 'material-react-table';
import type { ReactNode } from 'react';

import DetailsGrid from './DetailsGrid';

export interface ListDialogProps<TData extends MRT_RowData> extends Omit<
  DialogProps,
  'onClose' | 'children' | 'title'
> {
  icon: ReactNode;
  title: string;
  closeLabel: string;
  // A line above the list, where the list needs one.
  note?: ReactNode;
  table: MRT_TableInstance<TData>;
  onClose: () => void;
}

export default function ListDialog<TData extends MRT_RowData>({
  icon,
  title,
  closeLabel,
  note,
  table,
  onClose,
  ...dialogProps
}: ListDialogProps<TData>) {
  return (
    <Dialog
      fullScreen
      {...dialogProps}
      onClose={() => {
        onClose();
      }}
    >
      <DialogTitle sx={{ display: 'flex', alignItems: 'center', gap: 1 }}>
        {icon}
        {title}
      </DialogTitle>
      <DialogContent sx={{ display: 'flex', flexDirection: 'column', minHeight: 0 }}>
        {note !== undefined && (
          <DialogContentText sx={{ mb: 2 }} data-testid="list-note">
            {note}
          </DialogContentText>
        )}
        <Card sx={{ flex: '1 1 0', minHeight: 0, display: 'flex', flexDirection: 'column' }}>
          <DetailsGrid table={table} />
        </Card>
      </DialogContent>
      <DialogActions sx={{ px: 3 }}>
        <Button autoFocus variant="contained" onClick={onClose}>
          {closeLabel}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
