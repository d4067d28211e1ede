// The frame every state of the home page fills in: what the page is doing (animation, headline,
// the line below), an account where there is one, the buttons, and the six category tiles.
import Box from '@mui/material/Box';
import Stack from '@mui/material/Stack';
import type { ReactNode } from 'react';

import type { AnimationName } from '../../assets/animations';
import ScanDetailsWarmUp from '../../dialogs/ScanDetailsWarmUp';
import StatusBlock from './StatusBlock';
import Tile, { type TileLook } from './Tile';
import { TILES, type Category } from './tiles';

export interface HomeLayoutProps {
  animation: AnimationName;
  title: ReactNode;
  subtitle: ReactNode;
  account?: ReactNode;
  actions: ReactNode;
  tileLook: (category: Category) => TileLook;
}

export default function HomeLayout(props: HomeLayoutProps) {
  const { animation, title, subtitle, account, actions, tileLook } = props;
  const detailsToOpen = TILES.some((tile) => {
    const look = tileLook(tile.category);
    return look.kind === 'scanned' && look.groups.length > 0;
  });
  return (
    <Stack spacing={2} sx={{ width: '100%', height: '100%' }}>
      <StatusBlock animation={animation} title={title} subtitle={subtitle} />
      {account}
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
          <Tile key={tile.category} tile={tile} look={tileLook(tile.category)} />
        ))}
      </Box>
      {detailsToOpen && <ScanDetailsWarmUp />}
    </Stack>
  );
}
