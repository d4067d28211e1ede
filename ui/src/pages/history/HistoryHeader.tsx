// The restore page's head: what the page is for, or, while a restore runs, that it is running.
import RestoreIcon from '@mui/icons-material/Restore';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useTranslation } from 'react-i18next';

import Animation from '../../components/Animation';

const PICTURE_SIZE = { width: 100, height: 100, flexShrink: 0 } as const;

export default function HistoryHeader({ restoring }: { restoring: boolean }) {
  const { t } = useTranslation();
  const [title, description] = restoring
    ? [t('screens.history.reverting.title'), t('screens.history.reverting.description')]
    : [t('screens.history.title'), t('screens.history.description')];
  return (
    <Stack direction="row" spacing={2} sx={{ justifyContent: 'center', alignItems: 'center' }}>
      {restoring ? (
        <Animation name="revertingAnimation" sx={PICTURE_SIZE} />
      ) : (
        <RestoreIcon color="primary" sx={PICTURE_SIZE} data-testid="history-restore-icon" />
      )}
      <Stack>
        <Typography variant="h4" component="h1" data-testid="history-title">
          {title}
        </Typography>
        <Typography>{description}</Typography>
      </Stack>
    </Stack>
  );
}
