// The files a restore could not restore: each path with the back end's reason, so the user can
// see what to fix (room on the drive, a file edited in place) before trying again. Paths, and the
// messages that quote them, show their hidden characters.
import Button from '@mui/material/Button';
import Dialog from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import Table from '@mui/material/Table';
import TableBody from '@mui/material/TableBody';
import TableCell from '@mui/material/TableCell';
import TableHead from '@mui/material/TableHead';
import TableRow from '@mui/material/TableRow';
import { useTranslation } from 'react-i18next';

import VisibleText from '../components/VisibleText';
import type { FailedResult } from '../records/dedupe';

interface RestoreDetailsDialogProps {
  open: boolean;
  failures: readonly FailedResult[];
  onClose: () => void;
}

export default function RestoreDetailsDialog({
  open,
  failures,
  onClose,
}: RestoreDetailsDialogProps) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onClose={onClose} maxWidth="lg" fullWidth>
      <DialogTitle>{t('dialogs.restore-details.title')}</DialogTitle>
      <DialogContent>
        <Table size="small" stickyHeader>
          <TableHead>
            <TableRow>
              <TableCell>{t('dialogs.restore-details.path')}</TableCell>
              <TableCell>{t('dialogs.restore-details.reason')}</TableCell>
            </TableRow>
          </TableHead>
          <TableBody>
            {failures.map((failure, index) => (
              // One path can fail twice (as a linked file and as the kept copy).
              <TableRow key={`${String(index)} ${failure.path}`}>
                <TableCell sx={{ wordBreak: 'break-all' }}>
                  <VisibleText text={failure.path} />
                </TableCell>
                <TableCell>
                  <VisibleText text={failure.reason_msg} />
                </TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
      </DialogContent>
      <DialogActions>
        <Button variant="contained" onClick={onClose}>
          {t('dialogs.restore-details.close')}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
