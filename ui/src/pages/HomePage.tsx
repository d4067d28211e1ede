// The main road: pick drives, scan, review the duplicates by kind, delete them, see what was
// freed. The page state decides what is shown; scans and deletions are never cancelled, and the
// navigation stays locked while one runs, so its answer always finds the page.
import CheckIcon from '@mui/icons-material/Check';
import SettingsIcon from '@mui/icons-material/Settings';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import ButtonGroup from '@mui/material/ButtonGroup';
import CircularProgress from '@mui/material/CircularProgress';
import LinearProgress from '@mui/material/LinearProgress';
import Stack from '@mui/material/Stack';
import { atom, useAtomValue, useSetAtom, useStore, type Atom } from 'jotai';
import { useModal } from 'mui-modal-provider';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';

import {
  analysisHistoryAtom,
  dedupeResultsAtom,
  disableNavAtom,
  failedDeletesAtom,
  lastScanAtom,
  loadState,
  reloadFailedValues,
  selectedDrivesAtom,
  type LoadState,
} from '../atoms';
import SelectDrivesDialog from '../dialogs/SelectDrivesDialog';
import { formatSize } from '../format/formatSize';
import { sum } from '../format/sum';
import { useDedupe } from '../hooks/useDedupe';
import { useScan } from '../hooks/useScan';
import type { DedupeFileGroup, FailedResult } from '../records/dedupe';
import type { DriveRecord } from '../records/drive';
import type { DuplicateGroup } from '../records/duplicateGroup';
import { Mark, usePaintedMark } from '../timing/marks';
import { categorise, emptyCategories, type Categories } from './home/categorise';
import { deletionList } from './home/deletionList';
import HomeError from './home/HomeError';
import NotReplacedAlert from './home/NotReplacedAlert';
import { PageState } from './home/pageState';
import StatusBlock from './home/StatusBlock';
import Tile from './home/Tile';
import { TILES } from './home/tiles';

interface ScanCategories extends Categories<DuplicateGroup> {
  all: DuplicateGroup[];
}

interface DedupeCategories extends Categories<DedupeFileGroup> {
  space_saved: number;
  // Every copy the deletion could not replace; they are not in the categories, which hold only
  // groups that got links.
  failures: FailedResult[];
  linked: number;
}

function emptyScan(): ScanCategories {
  return { ...emptyCategories<DuplicateGroup>(), all: [] };
}

function emptyDeletion(): DedupeCategories {
  return { ...emptyCategories<DedupeFileGroup>(), space_saved: 0, failures: [], linked: 0 };
}

const selectedDrivesLoad = loadState(selectedDrivesAtom);

// The stored values this page reads or writes. While one of them could not be loaded (the store
// refused), the page shows its error state instead of starting work whose result it could not
// record; reset tries the load again.
const homeValueLoads: Atom<LoadState<unknown>>[] = [
  selectedDrivesLoad,
  loadState(lastScanAtom),
  loadState(analysisHistoryAtom),
  loadState(failedDeletesAtom),
  loadState(dedupeResultsAtom),
];
const loadFailureAtom = atom((get) => {
  for (const load of homeValueLoads) {
    const state = get(load);
    if (state.state === 'failed') return { error: state.error };
  }
  return undefined;
});

// A drive's folder as the scan takes it: its name and a slash ("/home" → "/home/").
export function scanFolders(drives: readonly DriveRecord[]): string[] {
  return drives.map((drive) => `${drive.Name ?? ''}/`);
}

export default function HomePage() {
  const { t } = useTranslation();
  const store = useStore();
  const { showModal } = useModal();
  const drivesLoad = useAtomValue(selectedDrivesLoad);
  const selectedDrives = drivesLoad.state === 'loaded' ? drivesLoad.value : [];
  const setSelectedDrives = useSetAtom(selectedDrivesAtom);
  const loadFailure = useAtomValue(loadFailureAtom);
  const setLastScan = useSetAtom(lastScanAtom);
  const setNavigationLock = useSetAtom(disableNavAtom);
  const scan = useScan();
  const dedupe = useDedupe();

  const [state, setState] = useState<PageState>(PageState.Initial);
  const [error, setError] = useState<unknown>('');
  const [scanned, setScanned] = useState<ScanCategories>(emptyScan);
  const [deleted, setDeleted] = useState<DedupeCategories>(emptyDeletion);

  const reset = () => {
    if (loadFailure) reloadFailedValues(store);
    setScanned(emptyScan());
    setDeleted(emptyDeletion());
    setState(PageState.Initial);
  };

  const selectDrives = () => {
    const modal = showModal(SelectDrivesDialog, {
      preselected: selectedDrives,
      onConfirm: (drives: DriveRecord[]) => {
        void setSelectedDrives(drives);
        modal.destroy();
      },
      onCancel: () => {
        modal.destroy();
      },
    });
  };

  const startScan = async () => {
    void setLastScan(new Date().toISOString());
    setNavigationLock(true);
    setState(PageState.Scanning);
    const outcome = await scan(scanFolders(selectedDrives));
    if (outcome.ok) {
      // Loaded before the scan could start (else the page shows its error state).
      const history = await Promise.resolve(store.get(analysisHistoryAtom)).catch(() => []);
      void store.set(analysisHistoryAtom, [...history, { date: new Date().toISOString() }]);
      setScanned({ ...categorise(outcome.value), all: outcome.value });
      setNavigationLock(false);
      setState(PageState.ScanFinished);
    } else {
      setError(outcome.error);
      setNavigationLock(false);
      setState(PageState.Error);
    }
  };

  const startDeletion = async () => {
    setNavigationLock(true);
    setState(PageState.Optimizing);
    const outcome = await dedupe(deletionList(scanned));
    setNavigationLock(false);
    if (outcome.ok) {
      const { run, failures } = outcome.value;
      setDeleted({
        ...categorise(run.groups),
        space_saved: run.space_saved,
        failures,
        linked: sum(run.groups, (group) => group.linked.length),
      });
      setState(PageState.OptimizingFinished);
    } else {
      setError(outcome.error);
      setState(PageState.Error);
    }
  };

  usePaintedMark(Mark.scanShown, state === PageState.ScanFinished);
  usePaintedMark(Mark.dedupeShown, state === PageState.OptimizingFinished);

  if (state === PageState.Error) return <HomeError error={error} onReset={reset} />;
  if (loadFailure) return <HomeError error={loadFailure.error} onReset={reset} />;

  // A deletion that left copies as they were must not look like a full success, and one that
  // linked nothing must not say that duplicates were deleted.
  const finishedLook = ({ failures, linked }: DedupeCategories) => {
    if (linked === 0) {
      return {
        animation: failures.length > 0 ? 'errorAnimation' : 'infoAnimation',
        title: t('screens.home.optimizing-finished.title-none'),
      } as const;
    }
    if (failures.length > 0) {
      return {
        animation: 'infoAnimation',
        title: t('screens.home.optimizing-finished.title-partly'),
      } as const;
    }
    return {
      animation: 'successAnimation',
      title: t('screens.home.optimizing-finished.title'),
    } as const;
  };

  const duplicateCount = sum(scanned.all, (group) => group.files.length);
  const status = (() => {
    switch (state) {
      case PageState.Scanning:
        return {
          animation: 'searchingAnimation',
          title: t('screens.home.searching.title'),
          subtitle: (
            <>
              {t('screens.home.searching.description')}
              <LinearProgress sx={{ width: '100%', mt: 1 }} />
            </>
          ),
        } as const;
      case PageState.ScanFinished:
        return scanned.all.length === 0
          ? ({
              animation: 'successAnimation',
              title: t('screens.home.finished-none.title'),
              subtitle: t('screens.home.finished-none.description'),
            } as const)
          : ({
              animation: 'deleteAnimation',
              title: (
                <>
                  <Box component="span" sx={{ color: '#FA9600', fontWeight: 600 }}>
                    {duplicateCount}
                  </Box>{' '}
                  {t('screens.home.scan-finished.title-after')}
                </>
              ),
              subtitle: (
                <>
                  {t('screens.home.scan-finished.description-before')}
                  {formatSize(sum(scanned.all, (group) => group.duplicates_size))}
                  {t('screens.home.scan-finished.description-after')}
                </>
              ),
            } as const);
      case PageState.Optimizing:
        return {
          animation: 'processingAnimation',
          title: t('screens.home.optimizing.title'),
          subtitle: t('screens.home.optimizing.description'),
        } as const;
      case PageState.OptimizingFinished:
        return {
          ...finishedLook(deleted),
          subtitle: (
            <>
              {formatSize(deleted.space_saved)}
              {t('screens.home.optimizing-finished.description-after')}
            </>
          ),
        } as const;
      default:
        return {
          animation: 'infoAnimation',
          title: t('screens.home.initial.title'),
          subtitle: t('screens.home.initial.description'),
        } as const;
    }
  })();

  const actions = (() => {
    switch (state) {
      case PageState.Initial:
      case PageState.Scanning: {
        const busy = state === PageState.Scanning;
        return (
          <ButtonGroup variant="outlined" disabled={busy}>
            <Button
              size="small"
              startIcon={selectedDrives.length === 0 ? <SettingsIcon /> : <CheckIcon />}
              onClick={selectDrives}
            >
              {t('screens.home.actions.select-drives')}
            </Button>
            <Button
              variant="contained"
              disableElevation
              disabled={busy || selectedDrives.length === 0}
              onClick={() => void startScan()}
            >
              {t('screens.home.actions.start-search')}
            </Button>
          </ButtonGroup>
        );
      }
      case PageState.ScanFinished:
        return scanned.all.length === 0 ? (
          <Button variant="contained" onClick={reset}>
            {t('screens.home.actions.finish')}
          </Button>
        ) : (
          <Button variant="contained" onClick={() => void startDeletion()}>
            {t('screens.home.actions.delete')}
          </Button>
        );
      case PageState.Optimizing:
        return (
          <Button variant="contained" disabled startIcon={<CircularProgress size={20} />}>
            {t('screens.home.actions.in-progress')}
          </Button>
        );
      default:
        return (
          <Button variant="contained" onClick={reset}>
            {t('screens.home.actions.finish-process')}
          </Button>
        );
    }
  })();

  return (
    <Stack spacing={2} sx={{ width: '100%', height: '100%' }}>
      <StatusBlock animation={status.animation} title={status.title} subtitle={status.subtitle} />
      {state === PageState.OptimizingFinished && <NotReplacedAlert failures={deleted.failures} />}
      <Box sx={{ display: 'flex', justifyContent: 'center', mt: '5px' }}>{actions}</Box>
      <Box
        sx={{
          flexGrow: 1,
          display: 'grid',
          gridTemplateColumns: 'repeat(3, 1fr)',
          gridTemplateRows: 'repeat(2, 1fr)',
          gap: 4,
        }}
      >
        {TILES.map((tile) => (
          <Tile
            key={tile.category}
            tile={tile}
            state={state}
            scanList={scanned[tile.category]}
            deletionList={deleted[tile.category]}
            onScanListChange={(groups) => {
              setScanned((previous) => ({ ...previous, [tile.category]: groups }));
            }}
          />
        ))}
      </Box>
    </Stack>
  );
}
