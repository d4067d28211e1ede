// The main road: pick drives, scan, review the duplicates by kind, delete them, see what was
// freed. The page's state (see homeState) decides which view is shown; this component does the
// work the views ask for. Scans and deletions are never cancelled, and the navigation stays
// locked while one runs, so its answer always finds the page.
import { atom, useAtomValue, useSetAtom, useStore, type Atom } from 'jotai';
import { useModal } from 'mui-modal-provider';
import { useReducer } from 'react';
import { flushSync } from 'react-dom';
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
import { useDedupe } from '../hooks/useDedupe';
import { useScan } from '../hooks/useScan';
import type { DriveRecord } from '../records/drive';
import { Mark, usePaintedMark } from '../timing/marks';
import { dedupeList } from './home/dedupeList';
import HomeError from './home/HomeError';
import HomeLayout, { type HomeLayoutProps } from './home/HomeLayout';
import { homeReducer, initialState, type ScanResult } from './home/homeState';
import {
  dedupeFinishedView,
  dedupingView,
  initialView,
  scanFinishedView,
  scanningView,
} from './home/stateViews';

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

// Renders the deletion's result at once, in the turn of its answer: left to the scheduler, the
// render would wait behind the frames the busy view's animations ask for first.
function showResult(update: () => void): void {
  flushSync(update);
}

// A drive's folder as the scan takes it: its name and a slash ("/home" → "/home/").
function scanFolders(drives: readonly DriveRecord[]): string[] {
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
  const [state, dispatch] = useReducer(homeReducer, initialState);

  const reset = () => {
    if (loadFailure) reloadFailedValues(store);
    dispatch({ type: 'reset' });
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
    dispatch({ type: 'scanStarted' });
    const outcome = await scan(scanFolders(selectedDrives));
    if (outcome.ok) {
      // Loaded before the scan could start (else the page shows its error state).
      const history = await Promise.resolve(store.get(analysisHistoryAtom)).catch(() => []);
      void store.set(analysisHistoryAtom, [...history, { date: new Date().toISOString() }]);
      // Left to React's scheduler, unlike the deletion's result: the scan's entry in the
      // analysis history is written meanwhile, so the store holds it by the time the result shows.
      setNavigationLock(false);
      dispatch({ type: 'scanAnswered', answer: outcome.value });
    } else {
      setNavigationLock(false);
      dispatch({ type: 'refused', error: outcome.error });
    }
  };

  const startDedupe = async (scanned: ScanResult) => {
    setNavigationLock(true);
    dispatch({ type: 'dedupeStarted' });
    const outcome = await dedupe(dedupeList(scanned));
    showResult(() => {
      setNavigationLock(false);
      dispatch(
        outcome.ok
          ? { type: 'dedupeAnswered', report: outcome.value }
          : { type: 'refused', error: outcome.error },
      );
    });
  };

  usePaintedMark(Mark.scanShown, state.name === 'scanFinished');
  usePaintedMark(Mark.dedupeShown, state.name === 'dedupeFinished');

  if (state.name === 'error') return <HomeError error={state.error} onReset={reset} />;
  if (loadFailure) return <HomeError error={loadFailure.error} onReset={reset} />;

  const drivesChosen = selectedDrives.length > 0;
  // One layout whatever the state: only what it shows changes (see stateViews).
  let view: HomeLayoutProps;
  switch (state.name) {
    case 'initial':
      view = initialView(t, {
        drivesChosen,
        onSelectDrives: selectDrives,
        onScan: () => void startScan(),
      });
      break;
    case 'scanning':
      view = scanningView(t, { drivesChosen });
      break;
    case 'scanFinished':
      view = scanFinishedView(t, {
        scan: state.scan,
        onKeep: (category, groups) => {
          dispatch({ type: 'groupsKept', category, groups });
        },
        onDedupe: () => void startDedupe(state.scan),
        onReset: reset,
      });
      break;
    case 'deduping':
      view = dedupingView(t);
      break;
    case 'dedupeFinished':
      view = dedupeFinishedView(t, { dedupe: state.dedupe, onReset: reset });
      break;
  }
  return <HomeLayout {...view} />;
}
