// One category tile: the category's icon with a badge for what is going on, its name, and, on
// wide windows, a footer with its numbers. After a scan it opens the category's groups to spare
// some; after a deletion, the files that were replaced by links. While the page works, and
// before any scan, it opens nothing.
import CheckCircleIcon from '@mui/icons-material/CheckCircle';
import WarningIcon from '@mui/icons-material/Warning';
import Badge from '@mui/material/Badge';
import Box from '@mui/material/Box';
import ButtonBase from '@mui/material/ButtonBase';
import CircularProgress from '@mui/material/CircularProgress';
import Typography from '@mui/material/Typography';
import { useModal } from 'mui-modal-provider';
import type { ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';

import DedupeDetailsDialog from '../../dialogs/DedupeDetailsDialog';
import ScanDetailsDialog from '../../dialogs/ScanDetailsDialog';
import { formatSize } from '../../format/formatSize';
import { sum } from '../../format/sum';
import type { DedupeFileGroup, DeleteResult } from '../../records/dedupe';
import type { DuplicateGroup } from '../../records/duplicateGroup';
import { Mark, markNow } from '../../timing/marks';
import type { TileInfo } from './tiles';

// What a tile shows, as the home page's state gives it.
export type TileLook =
  | { kind: 'idle' }
  | { kind: 'busy' }
  | { kind: 'scanned'; groups: DuplicateGroup[]; onKeep: (groups: DuplicateGroup[]) => void }
  | { kind: 'deduped'; groups: DedupeFileGroup[] };

interface TileProps {
  tile: TileInfo;
  look: TileLook;
}

function badgeOf(look: TileLook): ReactNode {
  switch (look.kind) {
    case 'busy':
      return (
        <Box sx={{ backgroundColor: 'background.paper', borderRadius: '50%', display: 'flex' }}>
          <CircularProgress size={30} />
        </Box>
      );
    case 'scanned':
      return look.groups.length > 0 ? (
        <WarningIcon sx={{ color: 'tones.found' }} data-testid="tile-warning" />
      ) : (
        <CheckCircleIcon color="success" data-testid="tile-done" />
      );
    case 'deduped':
      return <CheckCircleIcon color="success" data-testid="tile-done" />;
    case 'idle':
      return null;
  }
}

export default function Tile({ tile, look }: TileProps) {
  const { t } = useTranslation();
  const { showModal } = useModal();
  const linked = look.kind === 'deduped' ? look.groups.flatMap((group) => group.linked) : [];

  const showGroups = (groups: DuplicateGroup[], onKeep: (kept: DuplicateGroup[]) => void) => {
    const modal = showModal(ScanDetailsDialog, {
      groups,
      onOk: (kept: DuplicateGroup[]) => {
        modal.destroy();
        onKeep(kept);
      },
      onCancel: () => {
        modal.destroy();
      },
    });
  };
  const showLinked = () => {
    const modal = showModal(DedupeDetailsDialog, {
      files: linked,
      onClose: () => {
        modal.destroy();
      },
    });
  };

  let open: (() => void) | undefined;
  if (look.kind === 'scanned' && look.groups.length > 0) {
    open = () => {
      showGroups(look.groups, look.onKeep);
    };
  } else if (look.kind === 'deduped' && linked.length > 0) {
    open = showLinked;
  }

  return (
    <ButtonBase
      disabled={open === undefined}
      onClick={() => {
        markNow(Mark.detailsOpening);
        open?.();
      }}
      sx={{
        width: '100%',
        height: '100%',
        flexDirection: 'column',
        justifyContent: 'center',
        backgroundColor: 'background.paper',
        borderRadius: 2,
        boxShadow: (theme) => theme.lifts.tile,
        overflow: 'hidden',
      }}
    >
      <Box sx={{ flexGrow: 1, display: 'flex', flexDirection: 'column', justifyContent: 'center' }}>
        <Badge
          overlap="circular"
          anchorOrigin={{ vertical: 'bottom', horizontal: 'right' }}
          badgeContent={badgeOf(look)}
        >
          <Box component="img" src={tile.icon} alt="" sx={{ width: 96, height: 96 }} />
        </Badge>
        <Typography variant="h6" component="span">
          {t(tile.titleKey)}
        </Typography>
      </Box>
      <TileFooter look={look} linked={linked} />
    </ButtonBase>
  );
}

// Only from the large breakpoint on: at the default window width the tiles have no room for it.
function TileFooter({ look, linked }: { look: TileLook; linked: DeleteResult[] }) {
  const { t } = useTranslation();
  let content: ReactNode;
  switch (look.kind) {
    case 'scanned':
      content = (
        <>
          <Trans
            i18nKey="screens.home-tile.files"
            values={{ count: sum(look.groups, (group) => group.files.length) }}
            components={{ count: <Count /> }}
          />
          <br />
          {t('screens.home-tile.potential', {
            size: formatSize(sum(look.groups, (group) => group.duplicates_size)),
          })}
        </>
      );
      break;
    case 'deduped':
      content = (
        <>
          <Trans
            i18nKey="screens.home-tile.files-deleted"
            values={{ count: linked.length }}
            components={{ count: <Count /> }}
          />
          <br />
          {t('screens.home-tile.saved', {
            size: formatSize(sum(linked, (file) => file.file_size)),
          })}
        </>
      );
      break;
    case 'busy':
      content = t('screens.home-tile.processing');
      break;
    case 'idle':
      return null;
  }
  return (
    <Box
      data-testid="tile-footer"
      sx={{
        display: { xs: 'none', lg: 'block' },
        width: '100%',
        backgroundColor: 'tones.panel',
        borderBottomLeftRadius: 8,
        borderBottomRightRadius: 8,
        py: 1,
      }}
    >
      <Typography variant="body2">{content}</Typography>
    </Box>
  );
}

// The number of a tile's footer, in the product's colour; Trans puts the count inside.
function Count({ children }: { children?: ReactNode }) {
  return (
    <Box component="span" sx={{ color: 'primary.main' }}>
      {children}
    </Box>
  );
}
