// What the home page shows when a scan or a deletion was refused: the back end's own words
// under "details" (names it quotes with their hidden characters shown), and a way back to the
// start with the chosen drives kept.
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import Accordion from '@mui/material/Accordion';
import AccordionDetails from '@mui/material/AccordionDetails';
import AccordionSummary from '@mui/material/AccordionSummary';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Stack from '@mui/material/Stack';
import Typography from '@mui/material/Typography';
import { useTranslation } from 'react-i18next';

import VisibleText from '../../components/VisibleText';

interface HomeErrorProps {
  error: unknown;
  onReset: () => void;
}

export default function HomeError({ error, onReset }: HomeErrorProps) {
  const { t } = useTranslation();
  return (
    <Stack spacing={2} sx={{ width: '100%', maxWidth: 600 }}>
      <Typography variant="h4" component="h1">
        {t('screens.home.error.title')}
      </Typography>
      <Typography>{t('screens.home.error.description')}</Typography>
      <Accordion>
        <AccordionSummary expandIcon={<ExpandMoreIcon />}>
          {t('screens.home.error.details')}
        </AccordionSummary>
        <AccordionDetails>
          <Typography sx={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>
            <VisibleText text={typeof error === 'string' ? error : JSON.stringify(error)} />
          </Typography>
        </AccordionDetails>
      </Accordion>
      <Box sx={{ flexGrow: 1 }} />
      <Button variant="contained" onClick={onReset}>
        {t('screens.home.error.reset')}
      </Button>
    </Stack>
  );
}
