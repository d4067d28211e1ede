// What replaces the whole window when the page itself failed: what happened, the technical
// details for a bug report, and a way back to a fresh start at the home page.
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import Accordion from '@mui/material/Accordion';
import AccordionDetails from '@mui/material/AccordionDetails';
import AccordionSummary from '@mui/material/AccordionSummary';
import Backdrop from '@mui/material/Backdrop';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CardActions from '@mui/material/CardActions';
import CardContent from '@mui/material/CardContent';
import CardHeader from '@mui/material/CardHeader';
import TextField from '@mui/material/TextField';
import Typography from '@mui/material/Typography';
import type { FallbackProps } from 'react-error-boundary';
import { useTranslation } from 'react-i18next';

// The name, message and stack of what was thrown; anything that is not an error shows as text.
function errorDetails(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}\n ${error.stack ?? ''}`;
  return String(error);
}

export default function ErrorScreen({ error, resetErrorBoundary }: FallbackProps) {
  const { t } = useTranslation();
  return (
    <Backdrop
      open
      // A backdrop normally hides its content from assistive technology; this one is the content.
      slotProps={{ root: { 'aria-hidden': false } }}
      sx={{ color: 'common.white', zIndex: (theme) => theme.zIndex.drawer + 1 }}
    >
      <Card sx={{ width: 500 }} role="alert">
        <CardHeader title={t('error-screen.title')} />
        <CardContent>
          <Typography>{t('error-screen.description')}</Typography>
          <Accordion sx={{ mt: 2 }}>
            <AccordionSummary expandIcon={<ExpandMoreIcon />}>
              {t('error-screen.details')}
            </AccordionSummary>
            <AccordionDetails>
              <TextField
                fullWidth
                multiline
                maxRows={4}
                value={errorDetails(error)}
                slotProps={{ input: { readOnly: true } }}
              />
            </AccordionDetails>
          </Accordion>
        </CardContent>
        <CardActions>
          <Button onClick={resetErrorBoundary}>{t('error-screen.try-again')}</Button>
        </CardActions>
      </Card>
    </Backdrop>
  );
}
