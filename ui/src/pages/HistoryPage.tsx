// The restore page's head: what the page is for. The runs to restore come below it.
import RestoreIcon from '@mui/icons-material/Restore';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useTranslation } from 'react-i18next';

export default function HistoryPage() {
  const { t } = useTranslation();
  return (
    <Stack spacing={2} sx={{ width: '100%', height: '100%' }}>
      <Stack direction="row" spacing={2} sx={{ justifyContent: 'center', alignItems: 'center' }}>
        <RestoreIcon color="primary" sx={{ width: 100, height: 100 }} />
        <Stack>
          <Typography variant="h4" component="h1">
            {t('screens.history.title')}
          </Typography>
          <Typography>{t('screens.history.description')}</Typography>
        </Stack>
      </Stack>
    </Stack>
  );
}
