// The restore page: the stored deletion runs as a tree of runs, groups and linked files. The user
// ticks runs or groups and restores them; the groups the back end is finished with leave the
// tree; files it could not restore are named, with their reasons, one click away. The navigation
// stays open during a restore; the restore goes on if the user leaves, and its answer is stored
// all the same. A refused restore leads to the error route, provided this
// page is still the one shown: a user who went elsewhere meanwhile is not pulled away (the refusal
// is in the log either way).
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import Card from '@mui/material/Card';
import CircularProgress from '@mui/material/CircularProgress';
import Stack from '@mui/material/Stack';
import { useAtom, useAtomValue } from 'jotai';
import { unwrap } from 'jotai/utils';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';

import { dedupeResultsAtom, notRestoredAtom, restoringAtom } from '../atoms';
import { useRestoreDuplicates } from '../hooks/useRestoreDuplicates';
import { Mark, markPainted } from '../timing/marks';
import { buildHistoryRows, RowKind } from './history/buildHistoryRows';
import HistoryGrid from './history/HistoryGrid';
import HistoryHeader from './history/HistoryHeader';
import NotRestoredAlert from './history/NotRestoredAlert';
import { selectedGroups, toggleAll, toggleRow } from './history/selection';

// The history loaded at start-up, but the first read of a loaded value still suspends once, and the
// nearest suspense boundary holds the whole window: read so, the page and the navigation stay on
// screen, and the grid shows its loading veil until the value is there (null).
const storedRunsAtom = unwrap(dedupeResultsAtom, (previous) => previous ?? null);

function useIsShown() {
  const shown = useRef(false);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}

export default function HistoryPage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const shown = useIsShown();
  const runs = useAtomValue(storedRunsAtom);
  const [restoring, setRestoring] = useAtom(restoringAtom);
  const [notRestored, setNotRestored] = useAtom(notRestoredAtom);
  const restoreDuplicates = useRestoreDuplicates();
  const [selection, setSelection] = useState<number[]>([]);

  const history = useMemo(() => buildHistoryRows(runs ?? [], i18n.language), [runs, i18n.language]);
  // A run ticked after all its groups were unticked one by one would restore nothing.
  const groupTicked = useMemo(
    () => selection.some((id) => history.rows[id]?.kind === RowKind.Group),
    [selection, history],
  );

  const restore = async () => {
    const groups = selectedGroups(selection, history.rows);
    setSelection([]);
    setRestoring(true);
    setNotRestored([]);
    try {
      const outcome = await restoreDuplicates(groups);
      if (outcome.ok) setNotRestored(outcome.value.errors);
      if (!outcome.ok && shown.current) {
        navigate('/error', { state: { error: outcome.error } });
      }
    } finally {
      setRestoring(false);
      markPainted(Mark.restoreShown);
    }
  };

  return (
    <Stack sx={{ width: '100%', height: '100%' }}>
      <HistoryHeader restoring={restoring} />
      <NotRestoredAlert failures={notRestored} />
      <Card
        elevation={0}
        sx={{
          mt: 2,
          width: '100%',
          flex: '1 1 0',
          minHeight: 0,
          display: 'flex',
          flexDirection: 'column',
          border: 1,
          borderColor: 'tones.outline',
        }}
      >
        <HistoryGrid
          runs={history.runs}
          rows={history.rows}
          selection={selection}
          restoring={restoring}
          loading={runs === null}
          onToggleRow={(row) => {
            setSelection((previous) => toggleRow(previous, row));
          }}
          onToggleAll={() => {
            setSelection((previous) => toggleAll(previous, history.rows));
          }}
        />
      </Card>
      <Box sx={{ display: 'flex', justifyContent: 'flex-end', mt: 2 }}>
        <Button
          variant="contained"
          disabled={restoring || !groupTicked}
          startIcon={restoring ? <CircularProgress size={20} /> : undefined}
          onClick={() => void restore()}
          data-testid="history-restore"
        >
          {t('screens.history.restore')}
        </Button>
      </Box>
    </Stack>
  );
}
