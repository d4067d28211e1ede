// When the user closes the window while a deletion or a restore runs, the back end keeps the
// window until the command has ended and its result is recorded, and says so with the event
// "window://close-requested". Meanwhile the user learns why the window stays.
import Alert from '@mui/material/Alert';
import Snackbar from '@mui/material/Snackbar';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';

import { listen, type UnlistenFn } from '../bridge';

const CLOSE_REQUESTED = 'window://close-requested';

export default function CloseNotice() {
  const { t } = useTranslation();
  const [closing, setClosing] = useState(false);
  useEffect(() => {
    let unlisten: UnlistenFn | undefined;
    let gone = false;
    listen(CLOSE_REQUESTED, () => {
      setClosing(true);
    }).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      // Without the shell there is no window to close.
      () => undefined,
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  return (
    <Snackbar open={closing} anchorOrigin={{ vertical: 'top', horizontal: 'center' }}>
      <Alert severity="info" variant="filled" sx={{ maxWidth: 600 }}>
        {t('notices.close-waits')}
      </Alert>
    </Snackbar>
  );
}
