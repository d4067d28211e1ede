// The choice of drives for the next scan. It starts from the stored selection, whose records may
// be older copies of the drives listed now; a drive is known by its mount point (`Name`), so a
// stored drive is ticked whatever its other values, and one no longer listed stays chosen (unseen)
// until the user refreshes, which starts the choice afresh.
import RefreshIcon from '@mui/icons-material/Refresh';
import SettingsIcon from '@mui/icons-material/Settings';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import Checkbox from '@mui/material/Checkbox';
import Dialog, { type DialogProps } from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import List from '@mui/material/List';
import ListItem from '@mui/material/ListItem';
import ListItemButton from '@mui/material/ListItemButton';
import ListItemIcon from '@mui/material/ListItemIcon';
import ListItemText from '@mui/material/ListItemText';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';

import DiskUsageProgress from '../components/DiskUsageProgress';
import VisibleText from '../components/VisibleText';
import { useListDrives } from '../hooks/useListDrives';
import type { DriveRecord } from '../records/drive';

interface DriveChoiceProps {
  preselected: DriveRecord[];
  onConfirm: (selection: DriveRecord[]) => void;
  onCancel: () => void;
}

type SelectDrivesDialogProps = DriveChoiceProps & Omit<DialogProps, 'children'>;

// Unticking drops every record of the drive, stored copies included; ticking appends the listed
// record, so the selection keeps the order in which drives were ticked.
function toggled(selection: DriveRecord[], drive: DriveRecord): DriveRecord[] {
  const others = selection.filter((chosen) => chosen.Name !== drive.Name);
  return others.length < selection.length ? others : [...selection, drive];
}

export default function SelectDrivesDialog({
  preselected,
  onConfirm,
  onCancel,
  onClose,
  ...dialogProps
}: SelectDrivesDialogProps) {
  return (
    <Dialog
      fullWidth
      maxWidth="sm"
      {...dialogProps}
      // Escape and a click beside the dialog mean Cancel; the modal host's own handler still runs.
      onClose={(event, reason) => {
        onCancel();
        onClose?.(event, reason);
      }}
    >
      {/* The dialog mounts its content only while open, so each opening lists the drives anew
          and starts again from the stored selection. */}
      <DriveChoice preselected={preselected} onConfirm={onConfirm} onCancel={onCancel} />
    </Dialog>
  );
}

function DriveChoice({ preselected, onConfirm, onCancel }: DriveChoiceProps) {
  const { t } = useTranslation();
  const { drives, refresh } = useListDrives();
  const [selection, setSelection] = useState(preselected);

  return (
    <>
      <DialogTitle sx={{ display: 'flex', alignItems: 'center', gap: 1 }}>
        <SettingsIcon />
        {t('dialogs.drives.title')}
      </DialogTitle>
      <DialogContent>
        <Card
          elevation={0}
          sx={{
            width: '100%',
            maxHeight: 300,
            overflowY: 'auto',
            border: 1,
            borderColor: 'tones.outline',
          }}
        >
          <List>
            {drives.length === 0 ? (
              <ListItem>
                <ListItemText
                  primary={t('dialogs.drives.not-found')}
                  sx={{ textAlign: 'center' }}
                />
              </ListItem>
            ) : (
              drives.map((drive, index) => (
                <DriveRow
                  // A drive without a mount point cannot happen on this system; its position
                  // keeps React's keys apart should one ever arrive.
                  key={drive.Name ?? `#${String(index)}`}
                  drive={drive}
                  ticked={selection.some((chosen) => chosen.Name === drive.Name)}
                  onToggle={() => {
                    setSelection((current) => toggled(current, drive));
                  }}
                />
              ))
            )}
          </List>
        </Card>
      </DialogContent>
      <DialogActions sx={{ px: '24px' }}>
        <Button
          startIcon={<RefreshIcon />}
          onClick={() => {
            setSelection([]);
            refresh();
          }}
        >
          {t('dialogs.drives.refresh')}
        </Button>
        <Box sx={{ flexGrow: 1 }} />
        <Button
          autoFocus
          onClick={() => {
            onCancel();
          }}
        >
          {t('dialogs.drives.cancel')}
        </Button>
        <Button
          variant="contained"
          disabled={selection.length === 0}
          onClick={() => {
            onConfirm(selection);
          }}
        >
          {t('dialogs.drives.ok')}
        </Button>
      </DialogActions>
    </>
  );
}

interface DriveRowProps {
  drive: DriveRecord;
  ticked: boolean;
  onToggle: () => void;
}

function DriveRow({ drive, ticked, onToggle }: DriveRowProps) {
  const labelId = useId();
  return (
    <ListItem disablePadding>
      <ListItemButton dense onClick={onToggle}>
        <ListItemIcon>
          <Checkbox
            edge="start"
            checked={ticked}
            // The whole row is the control; the box only shows its state.
            tabIndex={-1}
            disableRipple
            slotProps={{ input: { 'aria-labelledby': labelId } }}
          />
        </ListItemIcon>
        <ListItemText
          primary={<VisibleText text={`${drive.VolumeName ?? ''} (${drive.Name ?? ''})`} />}
          secondary={<DiskUsageProgress total={drive.Size} free={drive.FreeSpace} />}
          slotProps={{
            primary: { id: labelId },
            // The bar is a block; a paragraph may not hold it.
            secondary: { component: 'div' },
          }}
        />
      </ListItemButton>
    </ListItem>
  );
}
