// After a deletion whose record the back end could not write or make durable (its journal, or its
// record of linked paths): the links are made, but the run may not be undoable should the program
// stop before the page has stored it, and a restore may not make missing paths anew. So the user
// is told to keep what they need elsewhere before changing the linked files. The back end's reason
// may quote a path, so its hidden characters show as escapes; a path can be long, so the text
// breaks anywhere and, past a few lines, scrolls within the warning rather than pushing the
// buttons and tiles off the screen.
import Alert from '@mui/material/Alert';
import { useTranslation } from 'react-i18next';

import VisibleText from '../../components/VisibleText';

export default function RecordNotWrittenAlert({ reason }: { reason: string }) {
  const { t } = useTranslation();
  return (
    <Alert
      severity="error"
      sx={{
        alignSelf: 'center',
        alignItems: 'center',
        maxWidth: 700,
        '& .MuiAlert-message': { overflowWrap: 'anywhere', maxHeight: '8.6em', overflowY: 'auto' },
      }}
    >
      <VisibleText text={t('screens.home.record-not-written', { reason })} />
    </Alert>
  );
}
