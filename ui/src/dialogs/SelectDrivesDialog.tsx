// The choice of drives for the next scan. It starts from the stored selection, whose records may
// be older copies of the drives listed now; a drive is known by its mount point (`Name`), so a
// stored drive is ticked whatever its other values, and one no longer listed stays chosen (unseen)
// until the user refreshes, which starts the choice afresh.
//
// A read-only drive is listed but cannot be chosen: no copy on it could be replaced. Its row says
// so and its box cannot be ticked; a stored drive that is read-only now (as listed, or by its own
// record when it is not listed) stays unticked and is left out when the choice is confirmed.
import LockOutlinedIcon from '@mui/icons-material/LockOutlined';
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
import { type DriveRecord, isReadOnly } from '../records/drive';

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

// The chosen drives that can be scanned: a drive counts as it is listed now, and by its stored
// record only while it is not listed.
function choosable(selection: DriveRecord[], drives: DriveRecord[]): DriveRecord[] {
  return selection.filter((chosen) => {
    const listed = drives.find((drive) => drive.Name === chosen.Name);
    return !isReadOnly(listed ?? chosen);
  });
}

// The row shows the label and, in brackets, the mount point; a drive without a label shows its
// mount point alone.
function driveTitle(drive: DriveRecord): string {
  const name = drive.Name ?? '';
  return drive.VolumeName ? `${drive.VolumeName} (${name})` : name;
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
  const confirmable = choosable(selection, drives);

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
                  ticked={confirmable.some((chosen) => chosen.Name === drive.Name)}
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
          disabled={confirmable.length === 0}
          onClick={() => {
            onConfirm(confirmable);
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
  const { t } = useTranslation();
  const labelId = useId();
  const noteId = useId();
  const readOnly = isReadOnly(drive);
  return (
    <ListItem disablePadding>
      <ListItemButton
        dense
        // A read-only row is out of the tab order and takes no click; it stays legible, so the
        // reason it gives can be read, and only its box and figures are dimmed.
        disabled={readOnly}
        onClick={readOnly ? undefined : onToggle}
        sx={{ '&.Mui-disabled': { opacity: 1 } }}
      >
        <ListItemIcon>
          <Checkbox
            edge="start"
            checked={ticked}
            disabled={readOnly}
            // The whole row is the control; the box only shows its state.
            tabIndex={-1}
            disableRipple
            slotProps={{
              input: {
                'aria-labelledby': labelId,
                ...(readOnly ? { 'aria-describedby': noteId } : {}),
              },
            }}
          />
        </ListItemIcon>
        <ListItemText
          primary={
            <Box
              component="span"
              sx={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', columnGap: 1 }}
            >
              <span id={labelId}>
                <VisibleText text={driveTitle(drive)} />
              </span>
              {readOnly && (
                <Box
                  id={noteId}
                  component="span"
                  sx={{
                    display: 'inline-flex',
                    alignItems: 'center',
                    gap: 0.5,
                    px: 0.75,
                    border: 1,
                    borderColor: 'tones.outline',
                    borderRadius: 1,
                    typography: 'caption',
                    color: 'text.primary',
                  }}
                >
                  <LockOutlinedIcon fontSize="inherit" aria-hidden />
                  {t('dialogs.drives.read-only')}
                </Box>
              )}
            </Box>
          }
          secondary={<DiskUsageProgress total={drive.Size} free={drive.FreeSpace} />}
          slotProps={{
            primary: readOnly ? { color: 'text.secondary' } : {},
            // The bar is a block; a paragraph may not hold it.
            secondary: { component: 'div', sx: readOnly ? { opacity: 0.6 } : {} },
          }}
        />
      </ListItemButton>
    </ListItem>
  );
}
