// Where a page goes when a command it depends on was refused. What went wrong is in the log.
import Typography from '@mui/material/Typography';
import { useTranslation } from 'react-i18next';

import Animation from '../components/Animation';

export default function ErrorPage() {
  const { t } = useTranslation();
  return (
    <>
      <Typography variant="h4" component="h1">
        {t('screens.error.title')}
      </Typography>
      <Animation name="errorAnimation" sx={{ margin: '-70px', height: '30rem' }} />
      <Typography>{t('screens.error.description')}</Typography>
    </>
  );
}
