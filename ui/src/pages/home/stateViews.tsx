// One view for each state of the home page (see homeState): its animation, texts, buttons and
// what the tiles show, as the content of the one HomeLayout the page keeps on the screen from state
// to state (a layout made anew for each state would rebuild every tile, and the deletion's and the
// scan's results would reach the screen only after that). The views only show and report the
// user's choices; the page does the work.
import CheckIcon from '@mui/icons-material/Check';
import SettingsIcon from '@mui/icons-material/Settings';
import Box from '@mui/material/Box';
import Button from '@mui/material/Button';
import ButtonGroup from '@mui/material/ButtonGroup';
import CircularProgress from '@mui/material/CircularProgress';
import LinearProgress from '@mui/material/LinearProgress';
import type { TFunction } from 'i18next';
import { Trans, useTranslation } from 'react-i18next';

import { formatSize } from '../../format/formatSize';
import { sum } from '../../format/sum';
import type { DuplicateGroup } from '../../records/duplicateGroup';
import type { HomeLayoutProps } from './HomeLayout';
import type { DedupeOutcome, ScanResult } from './homeState';
import NotReplacedAlert from './NotReplacedAlert';
import RecordNotWrittenAlert from './RecordNotWrittenAlert';
import ScanAccount from './ScanAccount';
import type { Category } from './tiles';

interface DriveActionsProps {
  drivesChosen: boolean;
  busy: boolean;
  onSelectDrives: () => void;
  onScan: () => void;
}

// Before and during a scan: choose the drives, start the scan.
function DriveActions({ drivesChosen, busy, onSelectDrives, onScan }: DriveActionsProps) {
  const { t } = useTranslation();
  return (
    <ButtonGroup variant="outlined" disabled={busy}>
      <Button
        size="small"
        startIcon={drivesChosen ? <CheckIcon /> : <SettingsIcon />}
        onClick={onSelectDrives}
      >
        {t('screens.home.actions.select-drives')}
      </Button>
      <Button
        variant="contained"
        disableElevation
        disabled={busy || !drivesChosen}
        onClick={onScan}
      >
        {t('screens.home.actions.start-search')}
      </Button>
    </ButtonGroup>
  );
}

const idle = () => ({ kind: 'idle' }) as const;
const busy = () => ({ kind: 'busy' }) as const;

export function initialView(t: TFunction, props: Omit<DriveActionsProps, 'busy'>): HomeLayoutProps {
  return {
    animation: 'infoAnimation',
    title: t('screens.home.initial.title'),
    subtitle: t('screens.home.initial.description'),
    actions: <DriveActions {...props} busy={false} />,
    tileLook: idle,
  };
}

export function scanningView(
  t: TFunction,
  { drivesChosen }: { drivesChosen: boolean },
): HomeLayoutProps {
  const nothing = () => undefined;
  return {
    animation: 'searchingAnimation',
    title: t('screens.home.searching.title'),
    subtitle: (
      <>
        {t('screens.home.searching.description')}
        <LinearProgress sx={{ width: '100%', mt: 1 }} />
      </>
    ),
    actions: (
      <DriveActions drivesChosen={drivesChosen} busy onSelectDrives={nothing} onScan={nothing} />
    ),
    tileLook: busy,
  };
}

// A scan that offers nothing is a plain success only when it hid no copies and read everywhere:
// copies left out are still on the drive, and a folder not read may hold duplicates.
function noneLook({ leftOut, gaps }: ScanResult) {
  if (leftOut.copies.length > 0) {
    return { animation: 'infoAnimation', texts: 'screens.home.finished-left-out' } as const;
  }
  if (gaps.count > 0) {
    return { animation: 'infoAnimation', texts: 'screens.home.finished-incomplete' } as const;
  }
  return { animation: 'successAnimation', texts: 'screens.home.finished-none' } as const;
}

interface ScanFinishedViewProps {
  scan: ScanResult;
  onKeep: (category: Category, groups: DuplicateGroup[]) => void;
  onDedupe: () => void;
  onReset: () => void;
}

export function scanFinishedView(
  t: TFunction,
  { scan, onKeep, onDedupe, onReset }: ScanFinishedViewProps,
): HomeLayoutProps {
  const tileLook = (category: Category) =>
    ({
      kind: 'scanned',
      groups: scan[category],
      onKeep: (groups: DuplicateGroup[]) => {
        onKeep(category, groups);
      },
    }) as const;
  const account = <ScanAccount leftOut={scan.leftOut} gaps={scan.gaps} />;
  if (scan.all.length === 0) {
    const { animation, texts } = noneLook(scan);
    return {
      animation,
      title: t(`${texts}.title`),
      subtitle: t(`${texts}.description`),
      account,
      actions: (
        <Button variant="contained" onClick={onReset}>
          {t('screens.home.actions.finish')}
        </Button>
      ),
      tileLook,
    };
  }
  // The headline counts every duplicate the scan found, also those the user spares later.
  return {
    animation: 'deleteAnimation',
    title: (
      <Trans
        i18nKey="screens.home.scan-finished.title"
        values={{ count: sum(scan.all, (group) => group.files.length) }}
        components={{
          count: <Box component="span" sx={{ color: 'tones.found', fontWeight: 600 }} />,
        }}
      />
    ),
    subtitle: t('screens.home.scan-finished.description', {
      size: formatSize(sum(scan.all, (group) => group.duplicates_size)),
    }),
    account,
    actions: (
      <Button variant="contained" onClick={onDedupe}>
        {t('screens.home.actions.delete')}
      </Button>
    ),
    tileLook,
  };
}

export function dedupingView(t: TFunction): HomeLayoutProps {
  return {
    animation: 'processingAnimation',
    title: t('screens.home.optimizing.title'),
    subtitle: t('screens.home.optimizing.description'),
    actions: (
      <Button variant="contained" disabled startIcon={<CircularProgress size={20} />}>
        {t('screens.home.actions.in-progress')}
      </Button>
    ),
    tileLook: busy,
  };
}

// A deletion that left copies as they were must not look like a full success, and one that
// linked nothing must not say that duplicates were deleted.
function finishedLook({ failures, linked }: DedupeOutcome) {
  if (linked === 0) {
    return {
      animation: failures.length > 0 ? 'errorAnimation' : 'infoAnimation',
      titleKey: 'screens.home.optimizing-finished.title-none',
    } as const;
  }
  if (failures.length > 0) {
    return {
      animation: 'infoAnimation',
      titleKey: 'screens.home.optimizing-finished.title-partly',
    } as const;
  }
  return {
    animation: 'successAnimation',
    titleKey: 'screens.home.optimizing-finished.title',
  } as const;
}

export function dedupeFinishedView(
  t: TFunction,
  { dedupe, onReset }: { dedupe: DedupeOutcome; onReset: () => void },
): HomeLayoutProps {
  const { animation, titleKey } = finishedLook(dedupe);
  return {
    animation,
    title: t(titleKey),
    subtitle: t('screens.home.optimizing-finished.description', {
      size: formatSize(dedupe.spaceSaved),
    }),
    // The graver news first: links that may not be undoable outweigh copies left as they were.
    account: (
      <>
        {dedupe.recordError !== undefined && <RecordNotWrittenAlert reason={dedupe.recordError} />}
        <NotReplacedAlert failures={dedupe.failures} />
      </>
    ),
    actions: (
      <Button variant="contained" onClick={onReset}>
        {t('screens.home.actions.finish-process')}
      </Button>
    ),
    tileLook: (category) => ({ kind: 'deduped', groups: dedupe[category] }),
  };
}
