// The welcome dialog. Its OK reports whether the user wants to see it again at the next start;
// the box starts unticked every time, so one OK without ticking is enough to retire it.
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Checkbox from '@mui/material/Checkbox';
import Dialog, { type DialogProps } from '@mui/material/Dialog';
import DialogActions from '@mui/material/DialogActions';
import DialogContent from '@mui/material/DialogContent';
import DialogTitle from '@mui/material/DialogTitle';
import FormControlLabel from '@mui/material/FormControlLabel';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import logo from '../assets/logo.svg';
import { SubTitleTypo, TitleTypo } from '../components/Typography';

interface IntroDialogProps extends Omit<DialogProps, 'onClose'> {
  onOk: (showAgain: boolean) => void;
}

const BLOCKS = [1, 2, 3, 4] as const;

export default function IntroDialog({ onOk, ...dialogProps }: IntroDialogProps) {
  const { t } = useTranslation();
  const [showAgain, setShowAgain] = useState(false);
  return (
    <Dialog maxWidth="md" {...dialogProps}>
      <DialogTitle>
        <Box
          component="img"
          src={logo}
          alt="Tervolin Twinsift"
          sx={{ height: '50px', ml: '-24px', mb: '20px', mt: '10px' }}
        />
      </DialogTitle>
      <DialogContent>
        <TitleTypo>{t('dialogs.intro.title')}</TitleTypo>
        <Stack spacing={2}>
          {BLOCKS.map((block) => (
            <div key={block}>
              <SubTitleTypo>{t(`dialogs.intro.header${String(block)}`)}</SubTitleTypo>
              <Typography>{t(`dialogs.intro.description${String(block)}`)}</Typography>
            </div>
          ))}
        </Stack>
      </DialogContent>
      <DialogActions sx={{ px: '24px' }}>
        <FormControlLabel
          control={
            <Checkbox
              checked={showAgain}
              onChange={(event) => {
                setShowAgain(event.target.checked);
              }}
            />
          }
          label={t('dialogs.intro.show-again')}
        />
        <Box sx={{ flexGrow: 1 }} />
        <Button
          variant="contained"
          onClick={() => {
            onOk(showAgain);
          }}
        >
          {t('dialogs.intro.ok')}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
