// One category tile: the category's icon with a badge for what is going on, its name, and, on
// wide windows, a footer with its numbers. After a scan it opens the category's groups to spare
// some; after a deletion, the files that were replaced by links.
import CheckCircleIcon from '@mui/icons-material/CheckCircle';
import WarningIcon from '@mui/icons-material/Warning';
import Badge from '@mui/material/Badge';
import Box from '@mui/material/Box';
import ButtonBase from '@mui/material/ButtonBase';
import CircularProgress from '@mui/material/CircularProgress';
import Typography from '@mui/material/Typography';
import { useModal } from 'mui-modal-provider';
import { useRef, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

import DedupeDetailsDialog from '../../dialogs/DedupeDetailsDialog';
import ScanDetailsDialog from '../../dialogs/ScanDetailsDialog';
import { formatSize } from '../../format/formatSize';
import { sum } from '../../format/sum';
import type { DedupeFileGroup } from '../../records/dedupe';
import type { DuplicateGroup } from '../../records/duplicateGroup';
import { Mark, markNow } from '../../timing/marks';
import { PageState } from './pageState';
import type { TileInfo } from './tiles';

interface TileProps {
  tile: TileInfo;
  state: PageState;
  scanList: DuplicateGroup[];
  deletionList: DedupeFileGroup[];
  onScanListChange: (groups: DuplicateGroup[]) => void;
}

function badgeOf(state: PageState, scanList: DuplicateGroup[]): ReactNode {
  switch (state) {
    case PageState.Scanning:
    case PageState.Optimizing:
      return (
        <Box sx={{ backgroundColor: 'white', borderRadius: '50%', display: 'flex' }}>
          <CircularProgress size={30} />
        </Box>
      );
    case PageState.ScanFinished:
      return scanList.length > 0 ? (
        <WarningIcon sx={{ color: '#FA9600' }} data-testid="tile-warning" />
      ) : (
        <CheckCircleIcon color="success" data-testid="tile-done" />
      );
    case PageState.OptimizingFinished:
      return <CheckCircleIcon color="success" data-testid="tile-done" />;
    default:
      return null;
  }
}

export default function Tile({ tile, state, scanList, deletionList, onScanListChange }: TileProps) {
  const { t } = useTranslation();
  const { showModal } = useModal();
  const linked = deletionList.flatMap((group) => group.linked);

  // Scanning and deleting keep whatever the tile was before; only a settled state decides anew.
  const clickable = useRef(false);
  if (state === PageState.Initial) clickable.current = false;
  if (state === PageState.ScanFinished) clickable.current = scanList.length > 0;
  if (state === PageState.OptimizingFinished) clickable.current = linked.length > 0;

  const open = () => {
    markNow(Mark.detailsOpening);
    if (state === PageState.ScanFinished && scanList.length > 0) {
      const modal = showModal(ScanDetailsDialog, {
        groups: scanList,
        onOk: (kept: DuplicateGroup[]) => {
          modal.destroy();
          onScanListChange(kept);
        },
        onCancel: () => {
          modal.destroy();
        },
      });
    } else if (state === PageState.OptimizingFinished && linked.length > 0) {
      const modal = showModal(DedupeDetailsDialog, {
        files: linked,
        onClose: () => {
          modal.destroy();
        },
      });
    }
  };

  return (
    <ButtonBase
      disabled={!clickable.current}
      onClick={open}
      sx={{
        width: '100%',
        height: '100%',
        flexDirection: 'column',
        justifyContent: 'center',
        backgroundColor: 'white',
        borderRadius: 2,
        boxShadow: '0px 4px 8px rgba(0, 0, 0, 0.08)',
        overflow: 'hidden',
      }}
    >
      <Box sx={{ flexGrow: 1, display: 'flex', flexDirection: 'column', justifyContent: 'center' }}>
        <Badge
          overlap="circular"
          anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
          badgeContent={badgeOf(state, scanList)}
        >
          <Box component="img" src={tile.icon} alt="" sx={{ width: 96, height: 96 }} />
        </Badge>
        <Typography variant="h6" component="span">
          {t(tile.titleKey)}
        </Typography>
      </Box>
      <TileFooter state={state} scanList={scanList} linked={linked} />
    </ButtonBase>
  );
}

interface TileFooterProps {
  state: PageState;
  scanList: DuplicateGroup[];
  linked: DedupeFileGroup['linked'];
}

// Only from the large breakpoint on: at the default window width the tiles have no room for it.
function TileFooter({ state, scanList, linked }: TileFooterProps) {
  const { t } = useTranslation();
  let content: ReactNode;
  if (state === PageState.ScanFinished) {
    content = (
      <>
        <Count value={sum(scanList, (group) => group.files.length)} />
        {t('screens.home-tile.files-after')}
        <br />
        {formatSize(sum(scanList, (group) => group.duplicates_size))}
        {t('screens.home-tile.potential-after')}
      </>
    );
  } else if (state === PageState.OptimizingFinished) {
    content = (
      <>
        <Count value={linked.length} />
        {t('screens.home-tile.files-deleted-after')}
        <br />
        {formatSize(sum(linked, (file) => file.file_size))}
        {t('screens.home-tile.saved-after')}
      </>
    );
  } else if (state === PageState.Scanning || state === PageState.Optimizing) {
    content = t('screens.home-tile.processing');
  } else {
    return null;
  }
  return (
    <Box
      data-testid="tile-footer"
      sx={{
        display: { xs: 'none', lg: 'block' },
        width: '100%',
        backgroundColor: '#F4F5F8',
        borderBottomLeftRadius: 8,
        borderBottomRightRadius: 8,
        py: 1,
      }}
    >
      <Typography variant="body2">{content}</Typography>
    </Box>
  );
}

function Count({ value }: { value: number }) {
  return (
    <Box component="span" sx={{ color: 'primary.main' }}>
      {value}
    </Box>
  );
}
